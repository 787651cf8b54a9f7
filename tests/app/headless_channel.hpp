// A fixture that runs `postwren --headless` as a child process with its own home,
// data and temporary folders, and talks to it over the JSON-lines channel.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "raw_client.hpp"
#include "test_support/process.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::test_support {

class HeadlessChannelTest : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;

  std::map<std::string, std::string> env() const {
    return {{"HOME", home.path().string()},
            {"XDG_DATA_HOME", (home.path() / "data").string()},
            {"TMPDIR", (home.path() / "tmp").string()},
            {"LANG", "de_DE.UTF-8"},
            {"LANGUAGE", "\x01unset"},
            {"LC_ALL", "\x01unset"},
            {"LC_MESSAGES", "\x01unset"},
            {"WRENMARK_MASTER_KEY", "startup-test-key"},
            {"DBUS_SESSION_BUS_ADDRESS", "\x01unset"}};
  }
  std::filesystem::path data_dir() const { return home.path() / "data" / "example.postwren.postwren"; }

  void SetUp() override { std::filesystem::create_directories(home.path() / "tmp"); }

  // Writes a settings file whose bridge listens on a free port, so that tests never
  // collide on the default port.
  int write_settings_with_free_port() {
    int port = test_peers::free_port();
    std::filesystem::create_directories(data_dir());
    std::ofstream(data_dir() / "settings.json") << R"({"version": 8, "language": "en", "bridge": {"port": )" << port
                                                 << "}}";
    return port;
  }

  // The next line that is not an event (bridge status events arrive at any time).
  static std::optional<std::string> next_reply(HeadlessProcess& p) {
    while (auto line = p.read_line()) {
      if (!line->starts_with("{\"event\":")) return line;
    }
    return std::nullopt;
  }

  // Sends a request and returns its reply object.
  Json call(HeadlessProcess& p, int id, const std::string& cmd, const Json& args = Json::object()) {
    p.send_line(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    auto line = p.read_until("\"id\":" + std::to_string(id) + ",");
    EXPECT_TRUE(line) << cmd << "\n" << p.stderr_text();
    return line ? Json::parse(*line) : Json();
  }

  TempDir home;
};

}  // namespace postwren::test_support
