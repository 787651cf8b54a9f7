/*
 * Runs the settings, account and bridge commands on a real application state and checks the reply
 * together with what the command leaves behind: the JSON file, the audit events, the menus, the
 * log, the bridge and the keychain. Most settings tests follow one path: read the whole view,
 * change a field, send the whole view back. Several pin the order of steps inside a command, such
 * as memory before disk, disk before bridge, and keychain before the settings lock. Others poison
 * a lock or block a path to show which failures reach the caller and which are just logged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "base/fs.hpp"
#include "commands/accounts.hpp"
#include "commands/app_state_fixture.hpp"
#include "commands/audit.hpp"
#include "commands/bridge.hpp"
#include "commands/settings.hpp"
#include "commands/workspace.hpp"
#include "infra/audit.hpp"
#include "postwren/build_settings.hpp"
#include "raw_client.hpp"
#include "test_support/held_keychain.hpp"
#include "test_support/patience.hpp"

namespace postwren::commands {
namespace {

using Json = nlohmann::ordered_json;
using base::log::Level;
using test_support::AppStateFixture;
using namespace std::chrono_literals;

// Newest event first, so `front()` is the latest and `back()` the oldest. The result is unwrapped,
// so the helper needs a healthy database lock; the guard ends on return.
std::vector<infra::audit::AuditEvent> audit_events(commands::AppState& state) {
  auto db = state.db.lock();
  return *infra::audit::list(**db, 100, 0);
}

// A copy of the settings: changing it has no effect until it is sent back with `set_settings`.
settings::Settings current_view(AppStateFixture& f) { return *settings::get_settings(f.state()); }

// Marks the current application menu so a test can tell whether it was rebuilt.
void mark_menu(AppStateFixture& f) { ASSERT_TRUE(f.app().set_menu(platform::shell::Menu{"marker", {}})); }
// Reads the menu the backend now shows. `marker` means that nobody has replaced the one
// `mark_menu` put there.
std::string menu_language(AppStateFixture& f) { return f.backend().native_app_menu()->language; }
std::string tray_language(AppStateFixture& f) { return f.backend().native_tray()->menu.language; }

TEST(SettingsCommands, SetSavesRecordsAndRebuildsMenusOnlyOnALanguageChange) {
  AppStateFixture f;
  mark_menu(f);
  auto view = current_view(f);
  // Changes a field that has nothing to do with the menus, so a rebuild here would be a needless
  // one. The file below uses snake_case keys, unlike the view.
  view.history_limit = 7;
  ASSERT_TRUE(settings::set_settings(f.app(), f.state(), view));
  EXPECT_EQ(menu_language(f), "marker");  // same language: nothing rebuilt
  auto stored = Json::parse(*base::fs::read_file(f.data_dir() / "settings.json"));
  EXPECT_EQ(stored["history_limit"], 7);
  auto events = audit_events(f.state());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, "update");
  EXPECT_EQ(events[0].resource_type, "settings");
  EXPECT_FALSE(events[0].resource_id);
  EXPECT_EQ(events[0].client_version, "1.0.0");

  // Letter case alone counts as a change.
  view.language = "EN";
  ASSERT_TRUE(settings::set_settings(f.app(), f.state(), view));
  // The comparison with the old language is by exact text, but the menu is built with the
  // lower-case form, so `EN` gives `en`.
  EXPECT_EQ(menu_language(f), "en");
  view.language = "fr";
  ASSERT_TRUE(settings::set_settings(f.app(), f.state(), view));
  EXPECT_EQ(menu_language(f), "fr");
  EXPECT_EQ(tray_language(f), "fr");
}

// The tray and the menu are rebuilt independently: the failure of one is logged, does not stop the
// other and does not fail the command.
TEST(SettingsCommands, AMissingTrayIsLoggedAndTheMenuStillRebuilt) {
  AppStateFixture f(/*with_tray=*/false);
  auto view = current_view(f);
  view.language = "de";
  ASSERT_TRUE(settings::set_settings(f.app(), f.state(), view));
  EXPECT_TRUE(f.logs().has(Level::Error, "postwren_lib::commands::settings",
                           "failed to rebuild tray after language change: tray icon not initialized"));
  EXPECT_EQ(menu_language(f), "de");
}

TEST(SettingsCommands, AFailedSaveKeepsTheChangeInMemoryAndRecordsNothing) {
  AppStateFixture f;
  // A folder where settings.json should be cannot be replaced by the file.
  std::filesystem::create_directories(f.data_dir() / "settings.json" / "x");
  // The change goes into memory first and is not rolled back when the file cannot be written. The
  // audit event comes after a good save, so there is none here.
  auto view = current_view(f);
  view.history_limit = 9;
  auto failed = settings::set_settings(f.app(), f.state(), view);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("IO error: ")) << failed.error();
  EXPECT_EQ(current_view(f).history_limit, 9u);
  EXPECT_TRUE(audit_events(f.state()).empty());
}

// A change whose bridge section the bridge cannot take (its port is held) is saved
// all the same and answered with the bridge's failure; a reset then gives the
// defaults, which the bridge follows back to its default port.
TEST(SettingsCommands, ABridgeFailureIsTheReplyAndResetGivesTheDefaults) {
  AppStateFixture f;
  // Holds its port until the end of the test, so the bridge cannot bind it at any point, the reset
  // included.
  const test_peers::BusyPort taken;
  auto view = current_view(f);
  // Changed along with the bridge section, so that the reset has something outside the bridge to
  // undo.
  view.workspace_dir = "/some/where";
  view.bridge.token = "custom-token";
  view.bridge.port = taken.port();
  auto set = settings::set_settings(f.app(), f.state(), view);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(),
            "bridge bind failed on 127.0.0.1:" + std::to_string(taken.port()) + ": Address already in use");
  // The file has the new port although the reply was an error: saving comes before the bridge is
  // asked to follow.
  EXPECT_EQ(Json::parse(*base::fs::read_file(f.data_dir() / "settings.json"))["bridge"]["port"], taken.port());

  auto reset = settings::reset_settings(f.app(), f.state());
  ASSERT_TRUE(reset) << reset.error();
  auto saved = settings::get_settings(f.state());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->workspace_dir, std::nullopt);
  EXPECT_EQ(saved->bridge.port, 17880);
  EXPECT_EQ(saved->bridge.token, std::string(build::kDefaultPairingToken));
  EXPECT_EQ(audit_events(f.state()).front().action, "reset");
  const auto status = f.state().bridge->status();
  // The bind error of the failed change must be gone as well; it would otherwise outlive the
  // setting that caused it.
  EXPECT_FALSE(status.listen_error);
  EXPECT_NE(status.port, taken.port());
  EXPECT_EQ(f.state().bridge->pairing_info().token, build::kDefaultPairingToken);
}

// Bridge sections reach the bridge in the order their changes were saved: one saved
// earlier that comes to be applied after a later one is skipped.
TEST(SettingsCommands, AnEarlierSavedBridgeSectionNeverOverridesALaterOne) {
  AppStateFixture f;
  auto& applier = f.state().bridge_applier;
  // A ticket fixes a change's place at the time it is saved. Here the two are applied the other
  // way round, as two threads might do it.
  const auto earlier = applier.next_ticket();
  const auto later = applier.next_ticket();
  ASSERT_TRUE(applier.apply(f.state().bridge, later, {.token = "saved-later"}));
  // Skipping an outdated section counts as success: its caller has nothing to put right, since a
  // later change already holds.
  ASSERT_TRUE(applier.apply(f.state().bridge, earlier, {.token = "saved-earlier"}));
  EXPECT_EQ(f.state().bridge->pairing_info().token, "saved-later");
  // A ticket drawn after both is applied as usual, so the skip does not block what follows.
  ASSERT_TRUE(applier.apply(f.state().bridge, applier.next_ticket(), {.token = "saved-last"}));
  EXPECT_EQ(f.state().bridge->pairing_info().token, "saved-last");
}

TEST(SettingsCommands, ExportAndImportRoundTrip) {
  AppStateFixture f;
  auto view = current_view(f);
  view.sync_concurrency = 5;
  ASSERT_TRUE(settings::set_settings(f.app(), f.state(), view));
  auto file = (f.home() / "exported.json").string();
  ASSERT_TRUE(settings::export_settings_to_file(f.state(), file));
  auto text = *base::fs::read_file(file);
  // Indented by two spaces and, as the next check shows, without a newline at the end.
  EXPECT_TRUE(text.starts_with("{\n  \""));
  EXPECT_EQ(text.back(), '}');
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the view carries secrets in plain text

  // Moves the setting away from the exported 5, so that the import has to bring it back; with 5
  // still in place the check would prove nothing.
  view.sync_concurrency = 1;
  ASSERT_TRUE(settings::set_settings(f.app(), f.state(), view));
  auto imported = settings::import_settings_from_file(f.app(), f.state(), file);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->sync_concurrency, 5u);
  auto events = audit_events(f.state());
  EXPECT_EQ(events.front().action, "import");
  // The audit event of an import names the file it came from.
  EXPECT_EQ(events.front().details, file);
}

TEST(SettingsCommands, ImportAndExportFailures) {
  AppStateFixture f;
  auto missing = settings::import_settings_from_file(f.app(), f.state(), (f.home() / "missing.json").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto latin1 = f.home() / "latin1.json";
  // The literal is split because a hex escape takes all hex digits that follow, and the `a` of
  // `ais` is one. The byte E7 opens a three-byte UTF-8 sequence that the `a` does not continue.
  ASSERT_TRUE(base::fs::write_atomic(latin1,
                                     "{\"language\": \"fran\xE7"
                                     "ais\"}"));
  EXPECT_EQ(settings::import_settings_from_file(f.app(), f.state(), latin1.string()).error(),
            "stream did not contain valid UTF-8");

  // settings.json itself is not a view: its keys are snake_case.
  ASSERT_TRUE(settings::patch_platform_auth_settings(f.state(), {}));
  auto own = settings::import_settings_from_file(f.app(), f.state(), (f.data_dir() / "settings.json").string());
  ASSERT_FALSE(own);
  EXPECT_TRUE(own.error().starts_with("missing field `syncConcurrency`")) << own.error();
  // Neither the refused imports nor the patch leaves an audit event.
  EXPECT_TRUE(audit_events(f.state()).empty());

  // The export does not create the missing parent folder, as the check after it confirms.
  auto no_folder = f.home() / "missing" / "out.json";
  auto failed = settings::export_settings_to_file(f.state(), no_folder.string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(f.home() / "missing"));

  // A FIFO is refused at once, not waited on; a folder fails as the system words it.
  auto pipe = f.home() / "pipe.json";
  // Opening a FIFO with nobody at the other end blocks, so a command that opened it the plain way
  // would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(settings::import_settings_from_file(f.app(), f.state(), pipe.string()).error(), "not a regular file");
  EXPECT_EQ(settings::export_settings_to_file(f.state(), pipe.string()).error(),
            "export target is not a regular file: " + pipe.string());
  EXPECT_EQ(settings::export_settings_to_file(f.state(), f.home().string()).error(), "Is a directory");
  // The explicit length of 9 keeps the NUL in the string. As a C string the path would end there
  // and the export would write a file named `out`.
  EXPECT_EQ(settings::export_settings_to_file(f.state(), std::string("out\0.json", 9)).error(), "Invalid argument");
}

TEST(SettingsCommands, PatchNormalisesAndSavesWithoutAuditOrRebuild) {
  AppStateFixture f;
  mark_menu(f);
  struct Case {
    std::string interval;
    std::string stored;
  };
  // Surrounding spaces are trimmed, but the match is case-sensitive and anything unknown falls
  // back to `1h`: ` 6h ` is kept as `6h`, while `2h` and `6H` both become `1h`.
  for (const auto& c : {Case{" 6h ", "6h"}, Case{"2h", "1h"}, Case{"6H", "1h"}, Case{"off", "off"}}) {
    auto patch = *base::json::read_value<settings::PlatformAuthSettingsPatchDto>(
        Json{{"platformAuthCheckInterval", c.interval}, {"platformAuthLastCheckedAt", -1}});
    ASSERT_TRUE(settings::patch_platform_auth_settings(f.state(), patch));
    auto stored = Json::parse(*base::fs::read_file(f.data_dir() / "settings.json"));
    EXPECT_EQ(stored["platform_auth_check_interval"], c.stored) << c.interval;
    // The time is stored as given, negative values included; only the interval is normalised.
    EXPECT_EQ(stored["platform_auth_last_checked_at"], -1);
  }
  // Nulls leave the stored values alone.
  auto nulls = *base::json::read_value<settings::PlatformAuthSettingsPatchDto>(
      Json::array({nullptr, nullptr, nullptr, nullptr}));
  ASSERT_TRUE(settings::patch_platform_auth_settings(f.state(), nulls));
  EXPECT_EQ(current_view(f).platform_auth_last_checked_at, -1);
  EXPECT_TRUE(audit_events(f.state()).empty());
  EXPECT_EQ(menu_language(f), "marker");
}

TEST(SettingsCommands, APoisonedSettingsMutexFailsEveryCommandAndChangesNothing) {
  AppStateFixture f;
  // Throwing while the guard is alive poisons the settings lock. The half-made change to
  // `history_limit` must then reach neither a reader nor the file, so a reset is refused too.
  EXPECT_THROW(
      {
        auto guard = f.state().config.lock();
        (*guard)->history_limit = 1;
        throw std::runtime_error("fault");
      },
      std::runtime_error);
  EXPECT_EQ(settings::get_settings(f.state()).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(settings::reset_settings(f.app(), f.state()).error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(std::filesystem::exists(f.data_dir() / "settings.json"));
}

TEST(AccountCommands, CreateUpdateAndDeleteAreAudited) {
  AppStateFixture f;
  auto account = *base::json::read_value<infra::accounts::CmsAccount>(Json{{"id", "blog"},
                                                                           {"name", "Blog"},
                                                                           {"type", "wordpress"},
                                                                           {"endpoint", "https://b.test/xmlrpc.php"},
                                                                           {"username", "me"},
                                                                           {"password", "pw"},
                                                                           {"enabled", true}});
  ASSERT_TRUE(accounts::save_account(f.state(), account));
  // Same id as before, so the second save replaces the account: it is audited as `update` and the
  // list still has one entry.
  account.name = "Renamed";
  ASSERT_TRUE(accounts::save_account(f.state(), account));
  auto listed = accounts::list_accounts(f.state());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "Renamed");
  EXPECT_EQ((*listed)[0].password, "pw");
  EXPECT_EQ((*listed)[0].blog_id, std::nullopt);
  ASSERT_TRUE(accounts::delete_account(f.state(), "blog"));
  // Deleting an unknown id succeeds and is audited like any other delete, which makes four events
  // and not three.
  ASSERT_TRUE(accounts::delete_account(f.state(), "never-existed"));

  auto events = audit_events(f.state());
  ASSERT_EQ(events.size(), 4u);
  std::vector<std::string> actions;
  // Walks the events backwards, to compare them in the order in which they happened.
  for (auto it = events.rbegin(); it != events.rend(); ++it) actions.push_back(it->action);
  EXPECT_EQ(actions, (std::vector<std::string>{"create", "update", "delete", "delete"}));
  EXPECT_EQ(events.back().details, "type=wordpress");
  EXPECT_EQ(events.back().resource_type, "cms_account");
  EXPECT_EQ(*audit::count_audit_events(f.state()), 4u);
}

TEST(AccountCommands, APoisonedDatabaseMutexDoesNotFailADoneChange) {
  AppStateFixture f;
  EXPECT_THROW(
      {
        auto guard = f.state().db.lock();
        throw std::runtime_error("fault");
      },
      std::runtime_error);
  auto account =
      *base::json::read_value<infra::accounts::CmsAccount>(Json::array({"id", "n", "t", "e", "u", "", nullptr, false}));
  // The account is saved before the audit event is tried, so a lost database lock costs the event
  // and a log line but not the change. A command that has to read the database, like the count
  // below, does fail.
  EXPECT_TRUE(accounts::save_account(f.state(), account));
  EXPECT_EQ(accounts::list_accounts(f.state())->size(), 1u);
  EXPECT_TRUE(f.logs().sink().contains("failed to record audit event create: poisoned lock"));
  EXPECT_EQ(audit::count_audit_events(f.state()).error(), "poisoned lock: another task failed inside");
}

// A keychain may take its whole time limit, seconds, over each call. A change that
// brings a new secret stores it before it takes the settings mutex, and the commands
// of the main thread, which bring none, ask the keychain nothing: they are answered
// while the change waits.
TEST(SettingsCommands, TheMainThreadIsAnsweredWhileAChangeWaitsOnTheKeychain) {
  // Shared with the state, so the test can hold and release the very keychain the commands use.
  auto keychain = std::make_shared<test_support::HeldKeychain>();
  AppStateFixture f(/*with_tray=*/false, {}, {}, keychain);
  const auto workspace_folder = f.home() / "ws";
  std::filesystem::create_directories(workspace_folder);
  // Both changes bring a new secret, one from the user and one made by the command itself, so both
  // must call the keychain.
  const std::pair<std::string, std::function<bool()>> changes[] = {
      {"set_settings with a new AI key",
       [&] {
         auto view = current_view(f);
         view.ai.api_key = "new ai key";
         return settings::set_settings(f.app(), f.state(), view).has_value();
       }},
      {"bridge_rotate_token", [&] { return bridge::bridge_rotate_token(f.state()).has_value(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    keychain->hold();
    auto changed = std::async(std::launch::async, change);
    // Returns once the change is inside its keychain call. Starting the other commands sooner
    // could let them run before the change and prove nothing.
    ASSERT_TRUE(keychain->wait_for_caller(test_support::kHangGuard));
    auto main_thread = std::async(std::launch::async, [&] {
      return settings::get_settings(f.state()).has_value() &&
             workspace::set_workspace(f.state(), workspace_folder.string()).has_value() &&
             settings::patch_platform_auth_settings(f.state(), {}).has_value();
    });
    // The wait is bounded, so a command stuck behind the change shows up as `answered` being false
    // and not as a hang.
    const bool answered = main_thread.wait_for(test_support::kHangGuard) == std::future_status::ready;
    // Must come before the futures are read: `changed` cannot finish while the keychain is held,
    // nor can `main_thread` if it is stuck behind it.
    keychain->release();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(main_thread.get());
    EXPECT_TRUE(changed.get());
  }
  auto stored = Json::parse(*base::fs::read_file(f.data_dir() / "settings.json"));
  EXPECT_EQ(stored["ai"]["api_key"], "__KEYRING__");
  EXPECT_EQ(stored["bridge"]["token"], "__KEYRING__");
  // The token change finished after the workspace was set, so finding the folder here shows that
  // it did not save an outdated copy of the settings over it.
  EXPECT_EQ(stored["workspace_dir"], workspace_folder.string());
  // The file holds markers alone; the real values are in the keychain, and the view gives the
  // rotated token back in plain text.
  EXPECT_EQ(*keychain->get_password("postwren", "settings:ai.api_key"), "new ai key");
  EXPECT_EQ(*keychain->get_password("postwren", "settings:bridge.token"), current_view(f).bridge.token);
}

}  // namespace
}  // namespace postwren::commands
