// A fixture that runs `postwren --headless` as a child process with its own home,
// data and temporary folders, and talks to it over the JSON-lines channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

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

  // The program these tests run: postwren as the tests build it, headless, then
  // `more`. Its bridge takes a port the system picks for the default port of the
  // settings, so that no two tests, and no other program, contend for a port.
  static constexpr const char* kProgram = POSTWREN_WITH_PEERS_PATH;
  static std::vector<std::string> program_args(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--headless", "--bridge-default-port", "0"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Writes a settings file in English whose bridge section is the default, or names
  // `bridge_port`.
  void write_settings(std::optional<std::uint16_t> bridge_port = std::nullopt) {
    Json settings = {{"version", 8}, {"language", "en"}};
    if (bridge_port) settings["bridge"] = {{"port", *bridge_port}};
    std::filesystem::create_directories(data_dir());
    std::ofstream(data_dir() / "settings.json") << settings.dump();
  }

  // The port the program's bridge listens on, once it does (0 while it has none).
  std::uint16_t bridge_port(HeadlessProcess& p, int id) {
    const Json status = call(p, id, "bridge_status")["ok"];
    return status.is_object() && status["listenError"].is_null() ? status["port"].get<std::uint16_t>() : 0;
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
