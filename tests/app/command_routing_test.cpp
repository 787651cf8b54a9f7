// How the command table routes commands whose bodies live in src/commands.
#include <gtest/gtest.h>

#include <initializer_list>

#include "app/command_table.hpp"

namespace postwren {
namespace {

void expect_mode(std::initializer_list<const char*> names, app::Mode mode) {
  const auto table = app::build_command_table();
  for (const char* name : names) {
    const auto* entry = table->find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->mode, mode) << name;
  }
}

TEST(ExtensionManifestFetch, BothCommandsAreRoutedAsynchronously) {
  expect_mode({"fetch_extension_manifest", "chrome_open_daily"}, app::Mode::Async);
}

// A keychain call may take seconds; the main thread never waits on one.
TEST(KeychainCommands, EveryCommandThatMayAskTheKeychainIsRoutedAsynchronously) {
  expect_mode({"set_settings", "reset_settings", "import_settings_from_file", "bridge_rotate_token",
               "bridge_restore_defaults", "list_accounts", "save_account", "delete_account"},
              app::Mode::Async);
}

// Nothing in choosing the workspace nor in the authorisation patch can block: they run
// inline, so that the calls sent after them see them.
TEST(SettingsCommands, TheWorkspaceAndThePatchAreSynchronous) {
  expect_mode({"set_workspace", "patch_platform_auth_settings"}, app::Mode::Sync);
}

}  // namespace
}  // namespace postwren
