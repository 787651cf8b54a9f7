// The tray's click handler: every click is counted before the tray acts on it.
#include <gtest/gtest.h>

#include "analytics/client.hpp"
#include "analytics/facility.hpp"
#include "desktop/tray.hpp"
#include "platform/shell/builder.hpp"
#include "platform/shell/headless/headless_backend.hpp"
#include "test_support/headless_app.hpp"

namespace postwren {
namespace {

namespace shell = platform::shell;

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Enabled, with a service nobody will reach: the events stay queued.
    auto facility = beaconry::Builder("A-DEV-1").with_options({.host = "http://127.0.0.1:9"}).build();
    auto built = shell::Builder().facility(facility).build(test_support::test_context(),
                                                           std::make_unique<shell::HeadlessBackend>());
    ASSERT_TRUE(built);
    app_ = built->handle();
    // The main window stays, so closing the feedback window never ends the program.
    ASSERT_TRUE(app_.create_window(shell::WindowConfig{}));
  }
  std::vector<shell::Value> queued() { return app_.try_state<beaconry::BeaconryClient>()->dispatcher().pending(); }
  // A click on `id` while the tray's menu is in `language`.
  void click(const char* id, const std::string& language) {
    desktop::tray::TrayHandle tray;
    tray.slot.lock().value()->language = language;
    desktop::tray::handle_menu_event(app_, id, &tray, {});
  }

  shell::AppHandle app_;
};

TEST_F(TrayTest, EveryClickIsTrackedWithItsItem) {
  for (const char* id : {"tray/open-main", "file/new", "anything"}) click(id, "en");
  const auto events = queued();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["eventName"], "tray_menu_clicked");
  EXPECT_EQ(events[0]["props"], (shell::Value{{"item", "tray/open-main"}}));
  EXPECT_EQ(events[1]["props"], (shell::Value{{"item", "file/new"}}));
  EXPECT_FALSE(app_.get_window("feedback-window"));
}

TEST_F(TrayTest, TheFeedbackItemOpensTheWindowInTheTraysLanguage) {
  struct Case {
    const char* language;
    const char* title;
  };
  const Case cases[] = {{"zh-CN", "发送反馈"},   {"zh_HK", "发送反馈"},      {"zh-Hant", "发送反馈"},
                        {"zh", "发送反馈"},      {"ZH-CN", "Send Feedback"}, {"en", "Send Feedback"},
                        {"ja", "Send Feedback"}, {"z", "Send Feedback"},     {"", "Send Feedback"}};
  for (const auto& c : cases) {
    click("tray/feedback", c.language);
    auto window = app_.get_window("feedback-window");
    ASSERT_TRUE(window) << c.language;
    EXPECT_EQ(window->config().title, c.title) << c.language;
    window->close();
  }
  EXPECT_EQ(queued().size(), 9u);
}

}  // namespace
}  // namespace postwren
