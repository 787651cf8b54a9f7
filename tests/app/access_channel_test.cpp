// The access checker on the headless channel, which is the main window's own page:
// facility commands outside the capability are refused, the application's commands
// and the granted facility commands pass, and the opener keeps to its URL scope.
#include <gtest/gtest.h>

#include "app/headless_channel.hpp"

namespace postwren {
namespace {

using Json = nlohmann::ordered_json;

class AccessChannelTest : public test_support::HeadlessChannelTest {
 protected:
  // The reply to the next call, without its id.
  Json answer(test_support::HeadlessProcess& p, const std::string& command, const Json& args = Json::object()) {
    Json reply = call(p, ++id_, command, args);
    reply.erase("id");
    return reply;
  }

 private:
  int id_ = 0;
};

TEST_F(AccessChannelTest, RefusesWhatTheMainWindowHasNoGrantFor) {
  write_settings();
  test_support::HeadlessProcess p(env(), program_args({"postwren://open?article=a.md", "other-argument"}), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));
  for (auto command : {"plugin:window|set_title", "plugin:process|exit", "plugin:dialog|message",
                       "plugin:clipboard-manager|read_image", "plugin:nobody|anything"}) {
    EXPECT_EQ(answer(p, command), (Json{{"err", std::string("Command ") + command + " not allowed by ACL"}}));
  }
  // Granted, and handled by the shell's facilities; the deep-link facility takes its
  // scheme from the built-in context.
  EXPECT_EQ(answer(p, "plugin:deep-link|get_current"), (Json{{"ok", {"postwren://open?article=a.md"}}}));
  for (std::string url :
       {"file:///etc/passwd", "https://example.com\nfile:///etc/passwd", "https://example.com/\xc2\x85"}) {
    EXPECT_EQ(answer(p, "plugin:opener|open_url", {{"url", url}}), (Json{{"err", "Not allowed to open url " + url}}));
  }
  // An application command.
  EXPECT_TRUE(answer(p, "get_settings").contains("ok"));
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(AccessChannelTest, TheMainPageDrivesItsWindowAndReadsTheApplicationsFacts) {
  write_settings();
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));
  // The built-in main window, as the title bar of its page reads and changes it.
  const std::pair<std::string, Json> steps[] = {
      {"plugin:app|name", "PostWren"},       {"plugin:app|version", "1.0.0"},
      {"plugin:window|title", "PostWren"},   {"plugin:window|inner_size", {{"width", 1200}, {"height", 800}}},
      {"plugin:window|is_maximized", false}, {"plugin:window|toggle_maximize", nullptr},
      {"plugin:window|is_maximized", true},  {"plugin:window|minimize", nullptr},
      {"plugin:window|is_minimized", true},  {"plugin:window|start_dragging", nullptr},
      {"plugin:window|set_theme", nullptr},
  };
  for (const auto& [command, result] : steps) EXPECT_EQ(answer(p, command), (Json{{"ok", result}})) << command;
  // The page closes its own window: the last one, so the program ends.
  EXPECT_EQ(answer(p, "plugin:window|close"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(p.wait_exit(), 0);
}

}  // namespace
}  // namespace postwren
