// The tray's click handler: every click is counted before the tray acts on it.
#include <gtest/gtest.h>

#include "analytics/client.hpp"
#include "analytics/lib.hpp"
#include "platform/shell/headless.hpp"
#include "test_support/env.hpp"
#include "test_support/headless_app.hpp"
#include "tray.hpp"

namespace postwren {
namespace {

namespace shell = platform::shell;

// A new fixture object serves each test, so every test starts with an empty queue and can check
// exact event counts.
class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Enabled, with a service nobody will reach: the events stay queued.
    auto facility = beaconry::Builder("A-DEV-1").with_options({.host = "http://127.0.0.1:9"}).build();
    auto built = shell::Builder().facility(facility).build(test_support::test_context(),
                                                            std::make_unique<shell::HeadlessBackend>());
    // The next line dereferences `built`, so a failed build has to stop the set-up here.
    ASSERT_TRUE(built);
    app_ = built->handle();
    // The main window stays, so closing the feedback window never ends the program.
    ASSERT_TRUE(app_.create_window(shell::WindowConfig{}));
  }
  std::vector<shell::Value> queued() { return app_.try_state<beaconry::BeaconryClient>()->dispatcher().pending(); }

  test_support::ScopedEnv env_;
  shell::AppHandle app_;
};

TEST_F(TrayTest, EveryClickIsTrackedWithItsItem) {
  // The third id names no item the tests use elsewhere, yet it must be counted like the others.
  for (const char* id : {"tray/open-main", "file/new", "anything"}) tray::handle_menu_event(app_, id);
  const auto events = queued();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["eventName"], "tray_menu_clicked");
  EXPECT_EQ(events[0]["props"], (shell::Value{{"item", "tray/open-main"}}));
  EXPECT_EQ(events[1]["props"], (shell::Value{{"item", "file/new"}}));
  EXPECT_FALSE(app_.get_window("feedback-window"));
}

TEST_F(TrayTest, TheFeedbackItemOpensTheWindowInTheTraysLanguage) {
  struct Case {
    const char* lang;
    const char* title;
  };
  const Case cases[] = {{"zh_CN.UTF-8", "发送反馈"}, {"zh_TW.UTF-8", "发送反馈"}, {"en_US.UTF-8", "Send Feedback"},
                        {"ja_JP.UTF-8", "Send Feedback"}, {"C", "Send Feedback"}};
  for (const auto& c : cases) {
    // The other three variables take precedence over LANG in the usual locale lookup, so they are
    // unset to let `c.lang` alone decide. This comes before the click because the same running app
    // must answer in a new language each time.
    env_.set("LANGUAGE", nullptr).set("LC_ALL", nullptr).set("LC_MESSAGES", nullptr).set("LANG", c.lang);
    tray::handle_menu_event(app_, "tray/feedback");
    auto window = app_.get_window("feedback-window");
    ASSERT_TRUE(window) << c.lang;
    EXPECT_EQ(window->config().title, c.title) << c.lang;
    // Without this the next round could find the window of the round before, still with its old
    // title.
    window->close();
  }
  // Five cases give five clicks and five events, so opening and closing the window queues nothing
  // of its own.
  EXPECT_EQ(queued().size(), 5u);
}

}  // namespace
}  // namespace postwren
