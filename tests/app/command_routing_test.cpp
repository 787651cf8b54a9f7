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

}  // namespace
}  // namespace postwren
