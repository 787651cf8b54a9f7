// How the command table routes commands whose bodies live in src/commands.
#include <gtest/gtest.h>

#include "app/command_table.hpp"

namespace postwren {
namespace {

TEST(ExtensionManifestFetch, BothCommandsAreRoutedAsynchronously) {
  const auto table = app::build_command_table();
  for (const char* name : {"fetch_extension_manifest", "chrome_open_daily"}) {
    const auto* entry = table->find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->mode, app::Mode::Async) << name;
  }
}

// A keychain call may take seconds; the main thread never waits on one.
TEST(KeychainCommands, EveryCommandThatMayAskTheKeychainIsRoutedAsynchronously) {
  const auto table = app::build_command_table();
  for (const char* name : {"set_settings", "reset_settings", "import_settings_from_file", "bridge_rotate_token",
                           "bridge_restore_defaults", "list_accounts", "save_account", "delete_account"}) {
    const auto* entry = table->find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->mode, app::Mode::Async) << name;
  }
}

// Nothing in choosing the workspace nor in the authorisation patch can block: they run
// inline, so that the calls sent after them see them.
TEST(SettingsCommands, TheWorkspaceAndThePatchAreSynchronous) {
  const auto table = app::build_command_table();
  for (const char* name : {"set_workspace", "patch_platform_auth_settings"}) {
    const auto* entry = table->find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->mode, app::Mode::Sync) << name;
  }
}

}  // namespace
}  // namespace postwren
