// The walk's place in a folder tree: down and up again by the folders' own entries, and
// found again from the root when a folder above moved meanwhile or a link led there.
#include "workspace/folder_cursor.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "workspace/workspace_fixture.hpp"

namespace postwren::workspace {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Whether the cursor stands on the folder at `path`.
bool stands_on(const FolderCursor& cursor, const fs::path& path) {
  struct stat at;
  struct stat expected;
  return ::fstat(cursor.fd(), &at) == 0 && ::stat(path.c_str(), &expected) == 0 && at.st_dev == expected.st_dev &&
         at.st_ino == expected.st_ino;
}

std::vector<std::string> names(const FolderCursor& cursor) {
  std::vector<std::string> out;
  auto entries = cursor.list();
  EXPECT_TRUE(entries) << entries.error().message();
  if (entries) {
    for (const auto& e : *entries) out.push_back(e.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class FolderCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(root_ / "x" / "a" / "file.md", "");
    fs::create_directories(root_ / "x" / "b");
    fs::create_directory_symlink(root_ / "x" / "a", root_ / "x" / "link");
  }

  test_support::TempDir dir_;
  fs::path root_ = dir_.path() / "root";
};

TEST_F(FolderCursorTest, GoesDownAndBackUpFollowingLinksOnlyWhenAsked) {
  auto cursor = FolderCursor::open(root_);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(names(*cursor), std::vector<std::string>{"x"});
  ASSERT_TRUE(cursor->enter("x", false));
  // A second listing of the same folder is whole again.
  EXPECT_EQ(names(*cursor), (std::vector<std::string>{"a", "b", "link"}));
  EXPECT_EQ(names(*cursor), (std::vector<std::string>{"a", "b", "link"}));
  EXPECT_EQ(cursor->enter("link", false).error().value(), ENOTDIR);  // not followed: no folder
  EXPECT_EQ(cursor->enter("missing", false).error().value(), ENOENT);
  EXPECT_TRUE(stands_on(*cursor, root_ / "x"));
  ASSERT_TRUE(cursor->enter("link", true));
  EXPECT_EQ(cursor->depth(), 2u);
  EXPECT_EQ(names(*cursor), std::vector<std::string>{"file.md"});
  // The folder the link leads to is on the way: a walk that met it again would loop.
  struct stat a;
  ASSERT_EQ(::stat((root_ / "x" / "a").c_str(), &a), 0);
  EXPECT_TRUE(cursor->on_the_way(a.st_dev, a.st_ino));
  // Up from a folder reached through a link: not its own parent, but the link's folder.
  ASSERT_TRUE(cursor->leave());
  EXPECT_TRUE(stands_on(*cursor, root_ / "x"));
  EXPECT_FALSE(cursor->on_the_way(a.st_dev, a.st_ino));
  ASSERT_TRUE(cursor->leave());
  EXPECT_TRUE(stands_on(*cursor, root_));
  EXPECT_EQ(cursor->depth(), 0u);
}

TEST_F(FolderCursorTest, AFolderAboveThatMovedIsFoundAgainOrGivenUp) {
  auto cursor = FolderCursor::open(root_);
  ASSERT_TRUE(cursor);
  ASSERT_TRUE(cursor->enter("x", false));
  ASSERT_TRUE(cursor->enter("a", false));
  // Its parent is now the root, no longer x: x is found again by name.
  fs::rename(root_ / "x" / "a", root_ / "a-moved");
  ASSERT_TRUE(cursor->leave());
  EXPECT_TRUE(stands_on(*cursor, root_ / "x"));

  // Neither the parent nor the folder above's name leads back to x any more.
  ASSERT_TRUE(cursor->enter("b", false));
  fs::rename(root_ / "x" / "b", root_ / "b-moved");
  fs::rename(root_ / "x", root_ / "x-moved");
  EXPECT_EQ(cursor->leave().error().value(), ENOENT);
  EXPECT_EQ(cursor->fd(), -1);
  EXPECT_EQ(cursor->list().error().value(), ENOENT);
  // The root is always there to go back to.
  ASSERT_TRUE(cursor->leave());
  EXPECT_TRUE(stands_on(*cursor, root_));

  // A folder put in the place of the one above is not that folder.
  fs::create_directories(root_ / "x-moved" / "c");
  ASSERT_TRUE(cursor->enter("x-moved", false));
  ASSERT_TRUE(cursor->enter("c", false));
  fs::rename(root_ / "x-moved" / "c", root_ / "c-moved");
  fs::rename(root_ / "x-moved", root_ / "gone");
  fs::create_directories(root_ / "x-moved");
  EXPECT_EQ(cursor->leave().error().value(), ENOENT);
}

}  // namespace
}  // namespace postwren::workspace
