/*
 * Checks which names count as stale updater leftovers, and that a cleaning run removes them,
 * folders with their contents included, but spares other entries and whatever links point to. The
 * tests share a fixture with a temporary folder and a capturing log sink, so they can assert on
 * log records as well as on the disk. One test takes the folder from the environment and the date
 * from the clock; the link and failure tests pass both in.
 */
#include "infra/updater_clean.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/log.hpp"
#include "base/timestamp.hpp"
#include "test_support/env.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::infra::updater_clean {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

class UpdaterCleanTest : public ::testing::Test {
 protected:
  // The capture sink is built by its member initializer, before SetUp runs, so it already exists
  // when it is installed here.
  void SetUp() override { base::log::install(base::log::Filter{}, {capture}); }
  void TearDown() override { base::log::uninstall(); }
  std::shared_ptr<base::log::CaptureSink> capture = std::make_shared<base::log::CaptureSink>();
  test_support::TempDir tmp;
};

// The cases pin three conditions: the name starts with "postwren" in exactly this case, contains
// "updater" after it, and does not carry the given date stamp. Nothing need stand between the two
// words, and "postwre" is one character short of the prefix.
TEST_F(UpdaterCleanTest, NameRules) {
  EXPECT_TRUE(is_stale("postwren-1.0.0-updater.tmp", "20261215"));
  EXPECT_TRUE(is_stale("postwrenupdater", "20261215"));
  EXPECT_FALSE(is_stale("postwren-updater-20261215", "20261215"));
  EXPECT_FALSE(is_stale("PostWren-updater", "20261215"));
  EXPECT_FALSE(is_stale("postwren-download", "20261215"));
  EXPECT_FALSE(is_stale("x-postwren-updater", "20261215"));
  EXPECT_FALSE(is_stale("postwre", "20261215"));
}

TEST_F(UpdaterCleanTest, RemovesStaleEntriesFromTheTemporaryFolder) {
  // Has to be the real date, because clean_updater_files takes no date to compare with.
  const std::string today = base::timestamp::local_date_stamp();
  touch(tmp.path() / "postwren-1.0.0-updater.tmp");
  touch(tmp.path() / ("postwren-updater-" + today + ".tmp"));
  touch(tmp.path() / "PostWren-updater");
  touch(tmp.path() / "postwren-download");
  // A nested, non-empty folder, which a plain non-recursive remove would refuse to delete.
  fs::create_directories(tmp.path() / "postwren-updater-dir" / "inner");
  touch(tmp.path() / "postwren-updater-dir" / "inner" / "f");

  test_support::ScopedEnv env;
  // Without this the call below would work on the machine's own temporary folder.
  env.set("TMPDIR", tmp.path().c_str());
  clean_updater_files();

  EXPECT_FALSE(fs::exists(tmp.path() / "postwren-1.0.0-updater.tmp"));
  EXPECT_FALSE(fs::exists(tmp.path() / "postwren-updater-dir"));
  EXPECT_TRUE(fs::exists(tmp.path() / ("postwren-updater-" + today + ".tmp")));
  EXPECT_TRUE(fs::exists(tmp.path() / "PostWren-updater"));
  EXPECT_TRUE(fs::exists(tmp.path() / "postwren-download"));
  EXPECT_TRUE(capture->contains("updater clean: removed " + (tmp.path() / "postwren-1.0.0-updater.tmp").string()));
  for (const auto& r : capture->records()) {
    EXPECT_EQ(r.target, "postwren_lib::infra::updater_clean");
    EXPECT_EQ(r.level, base::log::Level::Info);
  }
}

TEST_F(UpdaterCleanTest, NeverFollowsLinks) {
  test_support::TempDir precious;
  touch(precious.path() / "keep.md");
  fs::create_directory(precious.path() / "folder");
  touch(precious.path() / "folder" / "keep2.md");
  // A link to a folder with a stale name, and a stale folder holding a link.
  fs::create_directory_symlink(precious.path(), tmp.path() / "postwren-updater-link");
  fs::create_directory(tmp.path() / "postwren-updater-old");
  fs::create_directory_symlink(precious.path() / "folder", tmp.path() / "postwren-updater-old" / "inside");

  clean_updater_files_in(tmp.path(), "20261215");

  // symlink_status looks at the link itself. A plain exists(path) would follow it, and would also
  // say false for a link left behind whose target was deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "postwren-updater-link")));
  EXPECT_FALSE(fs::exists(tmp.path() / "postwren-updater-old"));
  EXPECT_TRUE(fs::exists(precious.path() / "keep.md"));
  EXPECT_TRUE(fs::exists(precious.path() / "folder" / "keep2.md"));
}

TEST_F(UpdaterCleanTest, AnUnreadableFolderIsOneWarning) {
  auto missing = tmp.path() / "missing";
  clean_updater_files_in(missing, "20261215");
  auto records = capture->records();
  // Stops the test here on a wrong count, since indexing an empty vector below would be undefined.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, base::log::Level::Warn);
  EXPECT_EQ(records[0].message,
            "updater clean: failed to read temp dir " + missing.string() + ": No such file or directory");
}

}  // namespace
}  // namespace postwren::infra::updater_clean
