// `postwren --headless` against what a careless user or a hostile local program may
// leave or send: settings its reader cannot take back, FIFOs and links where files
// belong, facility calls with wrong arguments, picks and exports of the wrong kind of
// path, and very long request lines. Each must be answered, and nothing may block,
// stop the next start or write where it should not.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <sys/stat.h>

#include "app/headless_channel.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test_support::HeadlessProcess;
using workspace::testing::read_file;
using workspace::testing::write_file;

class HostileInput : public test_support::HeadlessChannelTest {
 protected:
  void SetUp() override {
    HeadlessChannelTest::SetUp();
    write_settings_with_free_port();
  }

  void start() {
    process_.emplace(env());
    ASSERT_TRUE(process_->read_until("backend-ready")) << process_->stderr_text();
  }
  void stop() {
    process_->close_input();
    EXPECT_EQ(process_->wait_exit(), 0);
  }

  // The answer of one call: "ok {json}" or "err {text}".
  std::string answer(const std::string& cmd, const Json& args = Json::object()) {
    Json reply = call(*process_, ++id_, cmd, args);
    if (reply.contains("ok")) return "ok " + reply["ok"].dump();
    return "err " + reply.value("err", std::string("<no reply>"));
  }

  static mode_t kind_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
  }

  std::optional<HeadlessProcess> process_;
  int id_ = 0;
};

// `plugin:process|exit` with {"code": null} threw a JSON type error that nothing
// caught: the process aborted without a reply.
TEST_F(HostileInput, FacilityCallsReadTheirArgumentsLikeCommands) {
  start();
  const std::pair<std::string, Json> calls[] = {
      {"plugin:process|exit", {{"code", "1"}}},
      {"plugin:process|exit", {{"code", 1.5}}},
      {"plugin:process|exit", {{"code", 4294967296}}},
      {"plugin:log|log", {{"message", 5}}},
      {"plugin:log|log", {{"message", "m"}, {"level", "warn"}}},
      {"plugin:log|log", {{"message", "m"}, {"level", 9}}},
      {"plugin:clipboard-manager|write_text", {{"text", nullptr}}},
      {"plugin:opener|open_url", Json::array({"https://example.com"})},
      {"plugin:dialog|queue_folder_answer", {{"url", 1}}},
  };
  const std::string answers[] = {
      "err invalid args `code` for command `exit`: invalid type: string \"1\", expected i32",
      "err invalid args `code` for command `exit`: invalid type: floating point `1.5`, expected i32",
      "err invalid args `code` for command `exit`: invalid value: integer `4294967296`, expected i32",
      "err invalid args `message` for command `log`: invalid type: integer `5`, expected a string",
      "err invalid args `level` for command `log`: invalid type: string \"warn\", expected i32",
      "err invalid args `level` for command `log`: expected a level from 1 to 5",
      "err invalid args `text` for command `write_text`: invalid type: null, expected a string",
      "err invalid args `url` for command `open_url`: command open_url missing required key url",
      "err invalid args `url` for command `queue_folder_answer`: invalid type: integer `1`, expected a string",
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    EXPECT_EQ(answer(calls[i].first, calls[i].second), answers[i]) << calls[i].first << " " << calls[i].second;
  }
  // A null code is an absent one: the program ends normally.
  EXPECT_EQ(answer("plugin:process|exit", {{"code", nullptr}}), "ok null");
  EXPECT_EQ(process_->wait_exit(), 0);
}

// The splitter used to search the whole buffer again after every read: one long line
// cost time quadratic in its length (bench/channel_bench measures it). Here a line
// of several megabytes, arriving in many reads, is answered whole.
TEST_F(HostileInput, AVeryLongRequestLineIsAnsweredWhole) {
  start();
  const std::string text(2'000'000, 'w');
  EXPECT_EQ(answer("plugin:clipboard-manager|write_text", {{"text", text}}), "ok null");
  EXPECT_EQ(answer("plugin:clipboard-manager|read_text"), "ok \"" + text + "\"");
  stop();
}

}  // namespace
}  // namespace postwren
