/*
 * Follows the tray from its creation through rebuilding to the effect of its items on windows,
 * events and the log. `build` puts the icon into a `TrayHandle`, and `rebuild` needs that icon
 * there to change the menu. Clicks are made by calling the action handler with an item's id.
 * Window and event effects are checked straight after the call, while the outcome of the cloud
 * items Push and Status is waited for with `eventually`. The last test runs the sync against a
 * fake GitHub server that has its own certificate authority.
 */
#include "desktop/tray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "commands/app_state_fixture.hpp"
#include "commands/tray_actions.hpp"
#include "github_peer.hpp"
#include "http_peer.hpp"
#include "test_support/eventually.hpp"

namespace postwren::desktop::tray {
namespace {

namespace shell = platform::shell;
using base::log::Level;
using test_support::AppStateFixture;
using test_support::eventually;

// Log checks match on this target together with level and text, so a renamed target makes them
// wait in vain and fail.
constexpr std::string_view kTrayTarget = "postwren_lib::tray";

// Flattens a menu into lines with id and text, so it checks language and structure at once. A
// submenu becomes its text in brackets, and its children get two more blanks per level. Predefined
// entries match none of the branches and leave no line.
std::vector<std::string> ids(const std::vector<shell::MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    if (item.kind == shell::MenuItem::Kind::Separator) out.push_back("---");
    if (item.kind == shell::MenuItem::Kind::Normal) out.push_back(item.id + " " + item.text);
    if (item.kind == shell::MenuItem::Kind::Submenu) {
      out.push_back("[" + item.text + "]");
      for (auto& child : ids(item.children)) out.push_back("  " + child);
    }
  }
  return out;
}

// Gives all the events delivered so far, not just the new ones, so a later check in a test repeats
// the earlier entries. An event without a payload ends in "null".
std::vector<std::string> events(AppStateFixture& f) {
  std::vector<std::string> seen;
  for (const auto& e : f.backend().delivered_events()) seen.push_back(e.window + " " + e.event + " " + e.payload_json);
  return seen;
}

TEST(Tray, BuiltWithIconTooltipAndTheMenuInTheConfiguredLanguage) {
  // Tests that call `build` themselves pass false here; those that use the tray in the fixture's
  // state keep the default.
  AppStateFixture f(false);
  TrayHandle handle;
  ASSERT_TRUE(build(f.app(), handle, "zh-TW"));
  auto tray = f.backend().native_tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "PostWren");
  EXPECT_TRUE(std::ranges::equal(tray->icon.rgba, f.app().context().default_window_icon.rgba));
  EXPECT_TRUE(tray->on_icon_event);
  EXPECT_EQ(
      ids(tray->menu.items),
      (std::vector<std::string>{"tray/open-main 打開主介面視窗", "tray/preferences 偏好設定...", "---", "[雲同步]",
                                "  tray/cloud-push 推送", "  tray/cloud-pull 拉取", "  tray/cloud-status 狀態", "---",
                                "tray/check-updates 檢查更新...", "tray/feedback 反饋問題...",
                                "tray/official-website 官方網站", "---", "tray/restart 重啟應用", "tray/quit 退出"}));
  // The icon must be kept in the slot, as a later rebuild goes through it.
  EXPECT_TRUE(handle.slot.lock().value()->icon);
}

TEST(Tray, RebuildFollowsTheLanguageAndReportsWhatStopsIt) {
  AppStateFixture f;
  // A reference to the fixture's own handle, so the rebuild changes the tray that the backend
  // shows.
  TrayHandle& handle = f.state().tray;
  ASSERT_TRUE(rebuild(handle, "ko"));
  // Index 3 is the cloud submenu, as the separator at index 2 counts too.
  EXPECT_EQ(f.backend().native_tray()->menu.items[3].text, "클라우드 동기화");
  EXPECT_EQ(f.backend().native_tray()->menu.language, "ko");

  f.backend().fail_tray(true);
  EXPECT_EQ(rebuild(handle, "fr"), std::unexpected(std::string("failed to update tray menu: tray menu update failed")));
  // The failed update leaves the Korean menu in place.
  EXPECT_EQ(f.backend().native_tray()->menu.language, "ko");

  // The backend still fails tray updates here, yet the error is a different one: the missing icon
  // is noticed before the backend is asked.
  TrayHandle empty;
  EXPECT_EQ(rebuild(empty, "fr"), std::unexpected(std::string("tray icon not initialized")));
}

TEST(Tray, FailedCreationLeavesTheHandleEmpty) {
  AppStateFixture f(false);
  f.backend().fail_tray(true);
  TrayHandle handle;
  EXPECT_EQ(build(f.app(), handle, "en").error().message(), "tray icon creation failed");
  EXPECT_FALSE(handle.slot.lock().value()->icon);
}

TEST(Tray, OpenMainShowsAndFocusesTheWindowThatIsThere) {
  AppStateFixture f;
  // Made hidden and without focus, so that both changes can be seen.
  auto main = f.app().create_window({.label = "main", .visible = false, .focus = false});
  ASSERT_TRUE(main);
  commands::tray_actions::handle_menu_event(f.app(), "tray/open-main");
  EXPECT_TRUE((*main)->state().visible);
  EXPECT_TRUE((*main)->state().focused);
  // Still one window: the existing one was shown, not replaced.
  EXPECT_EQ(f.app().windows().size(), 1u);

  (*main)->close();
  // Takes the callback from the tray's config and calls it by hand in place of the system. The
  // window has just been closed, so its return shows which icon event opens it.
  shell::TrayConfig tray = *f.backend().native_tray();
  tray.on_icon_event(f.app(), shell::TrayIconEvent::Enter);  // only clicks count
  EXPECT_FALSE(f.app().get_window("main"));
  // A click on the icon has the effect of the open-main item, and makes the window anew when it is
  // gone.
  tray.on_icon_event(f.app(), shell::TrayIconEvent::Click);
  EXPECT_TRUE(f.app().get_window("main"));
}

TEST(Tray, PreferencesMakesAFramedMainWindowAndAsksForTheSettingsPage) {
  AppStateFixture f;
  // There is no main window yet, so the item has to create one before it can send the page its
  // event. The checks below pin down the config used for that window.
  commands::tray_actions::handle_menu_event(f.app(), "tray/preferences");
  auto main = f.app().get_window("main");
  ASSERT_TRUE(main);
  const auto& c = main->config();
  EXPECT_EQ(c.title, "PostWren");
  EXPECT_EQ(c.url, "index.html");
  EXPECT_EQ(c.width, 1200);
  EXPECT_EQ(c.height, 800);
  EXPECT_EQ(c.min_width, 900);
  EXPECT_EQ(c.min_height, 640);
  EXPECT_TRUE(c.visible);
  EXPECT_TRUE(c.decorations);
  EXPECT_FALSE(c.transparent);
  EXPECT_EQ(events(f), (std::vector<std::string>{"main tray:navigate \"/settings\""}));

  // The window exists by now, so this adds only an event.
  commands::tray_actions::handle_menu_event(f.app(), "tray/check-updates");
  commands::tray_actions::handle_menu_event(f.app(), "file/new");   // not the tray's: nothing more
  commands::tray_actions::handle_menu_event(f.app(), "tray/Quit");  // ids are compared exactly
  EXPECT_EQ(events(f), (std::vector<std::string>{"main tray:navigate \"/settings\"", "main tray:check-updates null"}));
}

TEST(Tray, CloudItemsLogWhatTheSyncSettingsLack) {
  AppStateFixture f;
  commands::tray_actions::handle_menu_event(f.app(), "tray/cloud-push");
  commands::tray_actions::handle_menu_event(f.app(), "tray/cloud-status");
  // The same lack of a provider is no error for a status: it reports a disabled sync with zero
  // counts at info level, where the push above logged an error.
  EXPECT_TRUE(eventually([&] {
    return f.logs().has(Level::Error, kTrayTarget, "tray cloud push failed: Workspace sync provider is not configured");
  }));
  EXPECT_TRUE(eventually([&] {
    return f.logs().has(Level::Info, kTrayTarget,
                        "tray cloud status: SyncStatus { enabled: false, last_sync_at: None, last_sync_result: None, "
                        "ahead: 0, behind: 0 }");
  }));

  {
    // The block ends the lock before the next click, whose handler needs the config and could
    // otherwise wait for this thread.
    auto config = f.state().config.lock();
    (*config)->workspace_sync.provider = "github";
    (*config)->workspace_sync.github_repo = "owner/repo";
  }
  // With a provider and a repository but no token, the status no longer counts as disabled and
  // fails with an error.
  commands::tray_actions::handle_menu_event(f.app(), "tray/cloud-status");
  EXPECT_TRUE(eventually([&] {
    return f.logs().has(Level::Error, kTrayTarget, "tray cloud status failed: GitHub token not configured");
  }));
}

// The items whose answer the page gives go to the main window's page, making the window
// anew when it is gone: a pull, which may replace local changes and is asked about
// first, and Check for Updates.
TEST(Tray, ItemsThePageAnswersAreHandedToTheMainWindowsPage) {
  for (const auto& [item, event] :
       {std::pair{"tray/cloud-pull", "tray:cloud-pull"}, std::pair{"tray/check-updates", "tray:check-updates"}}) {
    SCOPED_TRACE(item);
    // A new fixture for each item, so that the main window is missing and the event list empty at
    // the start of each round.
    AppStateFixture f;
    ASSERT_FALSE(f.app().get_window("main"));
    commands::tray_actions::handle_menu_event(f.app(), item);
    auto main = f.app().get_window("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->state().visible);
    EXPECT_EQ(events(f), std::vector<std::string>{std::string("main ") + event + " null"});
    // On the second click the window is already there: one more event, and still a single window.
    commands::tray_actions::handle_menu_event(f.app(), item);
    EXPECT_EQ(events(f).size(), 2u);
    EXPECT_EQ(f.app().windows().size(), 1u);
  }
}

// The Cloud Sync items Status and Push run the workspace sync against GitHub (a fake
// on loopback); Pull goes through the page (above).
TEST(Tray, CloudItemsSyncTheWorkspaceWithTheBranch) {
  constexpr const char* kToken = "ghp_tray-token";
  // Declared before the authority and the server that use these directories, so they are destroyed
  // after them. In the same way the fixture, declared later, is gone before the server is.
  test_support::TempDir ca_dir, fake_dir;
  auto ca = test_peers::TestCa::create(ca_dir.path());
  ASSERT_TRUE(ca) << ca.error();
  auto fake = test_peers::GithubPeer::start(fake_dir.path(), *ca, kToken);
  ASSERT_TRUE(fake) << fake.error();
  // Points the sync at the fake server and has it accept the fake's certificate authority.
  AppStateFixture f(true, {},
                    {.api_base = (*fake)->api_base(),
                     .extra_ca_file = ca->ca_file(),
                     .connect_timeout = std::chrono::seconds(5),
                     .stall_timeout = std::chrono::seconds(5)});
  const auto workspace = f.home() / "ws";
  std::filesystem::create_directories(workspace);
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // sync reads the file.
  std::ofstream(workspace / "local.md") << "written here";
  // Keeps the head of the branch as it was before the push.
  const std::string first = (*fake)->commit("main", {{"remote.md", "from the branch"}});
  {
    // The token is the one the server was started with. The lock is released at the end of the
    // block, before the clicks.
    auto config = f.state().config.lock();
    (*config)->workspace_dir = workspace;
    (*config)->workspace_sync.provider = "github";
    (*config)->workspace_sync.github_repo = "acc/notes";
    (*config)->workspace_sync.github_branch = "main";
    (*config)->workspace_sync.github_token = kToken;
  }

  // Each side has a file the other lacks: local.md in the workspace counts as one ahead, remote.md
  // on the branch as one behind.
  commands::tray_actions::handle_menu_event(f.app(), "tray/cloud-status");
  EXPECT_TRUE(eventually([&] {
    return f.logs().has(Level::Info, kTrayTarget,
                        "tray cloud status: SyncStatus { enabled: true, last_sync_at: None, last_sync_result: None, "
                        "ahead: 1, behind: 1 }");
  }));

  // A push's message is not logged; the branch holds the workspace afterwards.
  commands::tray_actions::handle_menu_event(f.app(), "tray/cloud-push");
  // The push shows itself only by moving the head of the branch, so that is what the test waits
  // for.
  EXPECT_TRUE(eventually([&] { return (*fake)->branch("main").head != first; }));
  // The branch now mirrors the workspace: remote.md, which was never pulled, is gone from it.
  EXPECT_EQ((*fake)->branch("main").files, (std::map<std::string, std::string>{{"local.md", "written here"}}));

  // Goes through the whole log, so an error from the status or the push fails the test with its
  // message.
  for (const auto& r : f.logs().sink().records()) EXPECT_NE(r.level, Level::Error) << r.message;
}

}  // namespace
}  // namespace postwren::desktop::tray
