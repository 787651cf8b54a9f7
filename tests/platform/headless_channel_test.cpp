/*
 * Drives the headless program from outside, writing one JSON request to a line and reading one
 * JSON reply to a line. The fixture points the program's folders into a temporary home, so its
 * logs land where the test can read them. Closing the input ends the program, and its exit status
 * shows whether it stopped normally.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "infra/base64.hpp"
#include "test_support/process.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren {
namespace {

class HeadlessChannelTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const {
    return {{"HOME", home.path().string()},
            {"XDG_DATA_HOME", (home.path() / "data").string()},
            {"TMPDIR", home.path().string()}};
  }
  test_support::TempDir home;
};

TEST_F(HeadlessChannelTest, AnswersAnUnknownCommandAndExitsAtEndOfInput) {
  test_support::HeadlessProcess p(env());
  p.send_line(R"({"id":1,"cmd":"nope","args":{}})");
  EXPECT_EQ(p.read_line(), R"({"id":1,"err":"Command nope not found"})");
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(HeadlessChannelTest, MalformedRequestsGetAnErrorLine) {
  test_support::HeadlessProcess p(env());
  p.send_line("not json");
  // No id can be read from text that is not JSON, so the reply carries null; the later requests
  // get their own id back.
  EXPECT_EQ(p.read_line(), R"({"id":null,"err":"invalid request: expected value at line 1 column 2"})");
  p.send_line(R"({"id":"a"})");
  EXPECT_EQ(p.read_line(), R"({"id":"a","err":"invalid request: missing string member `cmd`"})");
  p.send_line(R"({"id":2,"cmd":"x","bytes":"**"})");
  // 42 is the character code of `*`, found at offset 0. The bytes are decoded before the command
  // is looked up, or this would say that x is not found.
  EXPECT_EQ(p.read_line(), R"({"id":2,"err":"invalid request: `bytes`: Invalid symbol 42, offset 0."})");
  p.send_line("");  // blank lines are skipped
  p.send_line(R"({"id":3,"cmd":"x","bytes":")" + infra::base64::encode("raw") + R"("})");
  EXPECT_EQ(p.read_line(), R"({"id":3,"err":"Command x not found"})");
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(HeadlessChannelTest, LogRecordsGoToStandardErrorAndBothLogFiles) {
  test_support::HeadlessProcess p(env());
  p.send_line(R"({"id":1,"cmd":"plugin:log|log","args":{"level":4,"message":"from the page"}})");
  EXPECT_EQ(p.read_line(), R"({"id":1,"ok":null})");
  p.close_input();
  // Waiting for the exit first means that the log output is complete before it is read.
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_NE(p.stderr_text().find("[webview][WARN] from the page"), std::string::npos);
  auto logs = home.path() / "data" / "example.postwren.postwren" / "logs";
  for (auto name : {"PostWren.log", "postwren.log"}) {
    std::ifstream f(logs / name);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(text.find("[webview][WARN] from the page\n"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace postwren
