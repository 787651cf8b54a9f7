#include "infra/recovery.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "base/fs.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::infra::recovery {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

RecoveryCopy copy_of(std::string workspace, std::string relative_path, std::string body,
                     std::optional<base::json::Value> read_from = std::nullopt) {
  return RecoveryCopy{.workspace = std::move(workspace),
                      .relative_path = std::move(relative_path),
                      .fields = {{"title", "Kept"}, {"tags", "a, b"}},
                      .body = std::move(body),
                      .read_from = std::move(read_from)};
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class Recovery : public ::testing::Test {
 protected:
  std::vector<RecoveryCopy> listed(std::string_view workspace) {
    auto copies = store_.list(workspace);
    EXPECT_TRUE(copies) << copies.error().message();
    return copies.value_or(std::vector<RecoveryCopy>{});
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(store_.folder())) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
  }

  test_support::TempDir dir_;
  RecoveryStore store_{dir_.path() / "recovery"};
};

TEST_F(Recovery, AKeptCopyComesBackWholeInAPrivateFileThatTheNextCopyReplaces) {
  const base::json::Value read_from = {{"modifiedAt", 1714557600123}, {"size", 42}};
  auto kept = store_.keep(copy_of("/w", "notes/a.md", "Body\n\"quoted\" 中文", read_from));
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_TRUE(base::timestamp::parse_rfc3339(kept->kept_at));
  EXPECT_EQ(listed("/w"), std::vector<RecoveryCopy>{*kept});
  EXPECT_EQ(mode_of(store_.folder()), 0700u);
  EXPECT_EQ(mode_of(store_.file_of("/w", "notes/a.md")), 0600u);

  // The next copy of the article takes the place of the first; none is left behind.
  auto newer = store_.keep(copy_of("/w", "notes/a.md", "Body, typed on"));
  ASSERT_TRUE(newer);
  EXPECT_EQ(listed("/w"), std::vector<RecoveryCopy>{*newer});
  EXPECT_FALSE(listed("/w")[0].read_from);
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(Recovery, CopiesBelongToTheirWorkspaceAndComeNewestFirst) {
  ASSERT_TRUE(store_.keep(copy_of("/w", "a.md", "first")));
  // Kept times count fractions of a second: the later copy is the newer.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(store_.keep(copy_of("/w", "b.md", "second")));
  ASSERT_TRUE(store_.keep(copy_of("/w2", "a.md", "elsewhere")));
  std::vector<std::string> bodies;
  for (const auto& c : listed("/w")) bodies.push_back(c.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(listed("/w2").at(0).body, "elsewhere");
  EXPECT_TRUE(listed("/w/").empty());

  ASSERT_TRUE(store_.discard("/w", "b.md"));
  ASSERT_TRUE(store_.discard("/w", "b.md"));  // gone already: no error
  EXPECT_EQ(listed("/w").size(), 1u);
  EXPECT_EQ(listed("/w2").size(), 1u);
}

TEST_F(Recovery, NoFolderYetListsNothing) {
  EXPECT_TRUE(listed("/w").empty());
  EXPECT_TRUE(store_.discard("/w", "a.md"));
}

// What is no copy of this article is skipped, and left where it is: a damaged file
// may still hold text that a person can read.
TEST_F(Recovery, FilesThatHoldNoCopyOfTheirOwnAreSkippedAndKept) {
  ASSERT_TRUE(store_.keep(copy_of("/w", "a.md", "good")));
  const std::string good = read_file(store_.file_of("/w", "a.md"));
  const std::pair<std::string, std::string> strays[] = {
      {"damaged", std::string("0000000000000000000000000000000000000000000000000000000000000000.json")},
      {"a copy under another article's name", store_.file_of("/w", "b.md").filename()},
      {"a temporary file", base::fs::temporary_name_for(store_.file_of("/w", "c.md").filename().string())},
      {"another kind of file", "notes.txt"},
  };
  write_file(store_.folder() / strays[0].second, good.substr(0, good.size() / 2));
  write_file(store_.folder() / strays[1].second, good);
  write_file(store_.folder() / strays[2].second, good);
  write_file(store_.folder() / strays[3].second, good);
  fs::create_directory(store_.folder() / "folder.json");
  const auto copies = listed("/w");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].body, "good");
  for (const auto& [what, name] : strays) EXPECT_TRUE(fs::exists(store_.folder() / name)) << what;
}

TEST_F(Recovery, AFolderThatCannotBeMadeFailsTheKeep) {
  write_file(store_.folder(), "a file where the folder goes");
  auto kept = store_.keep(copy_of("/w", "a.md", "text"));
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().kind(), AppError::Kind::Io);
  EXPECT_FALSE(store_.list("/w"));
}

TEST_F(Recovery, AFolderMadeWithWiderRightsIsNarrowed) {
  fs::create_directories(store_.folder());
  ASSERT_EQ(::chmod(store_.folder().c_str(), 0755), 0);
  ASSERT_TRUE(store_.keep(copy_of("/w", "a.md", "text")));
  EXPECT_EQ(mode_of(store_.folder()), 0700u);
}

}  // namespace
}  // namespace postwren::infra::recovery
