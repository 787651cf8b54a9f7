/*
 * Checks choosing a workspace folder, resolving one that was typed, listing its tree and creating
 * folders in it. Each operation gives a value or an error, and the tests compare the error texts
 * whole. Most tree tests compare the listing as compact JSON, which fixes the order of entries and
 * which keys appear; the others walk the nodes themselves. The workspace is a subfolder of the
 * temporary folder, so links to it can be placed beside it.
 */
#include "workspace/folder.hpp"

#include <gtest/gtest.h>

#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"
#include "test_support/nested_folders.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren::workspace::folder {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using tree::WorkspaceTreeNode;

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(ws_); }

  // Gives the error's text in place of the JSON, so one comparison serves for listings and
  // failures alike.
  std::string tree_json() {
    auto nodes = list_workspace_tree(ws_);
    if (!nodes) return nodes.error().message();
    return *base::json::write_compact(base::json::json_of(*nodes));
  }
  // A success is wrapped as "<made ...>" with the cleaned path inside, so it cannot be taken for
  // an error text.
  std::string mkdir_error(std::string_view relative) {
    auto made = create_workspace_directory(ws_, relative);
    return made ? "<made " + *made + ">" : made.error().message();
  }

  // Declared before `ws_`, whose initializer uses it: members are initialized in the order they
  // are declared.
  test_support::TempDir dir_;
  fs::path ws_ = dir_.path() / "ws";
};

TEST_F(FolderTest, ChoosingAFolder) {
  // The first argument is the folder examined, the second the text that errors name it by.
  auto info = check_workspace_folder(ws_, ws_.native());
  ASSERT_TRUE(info);
  EXPECT_EQ(*base::json::write_compact(to_value(*info)), "{\"path\":\"" + ws_.string() + "\"}");
  write_file(ws_ / "file.md", "x");
  // A link to itself, which cannot be resolved at all. Among the bad paths below, the one with a
  // null byte would name the workspace itself if it were cut at that byte, so it must be refused
  // and not shortened.
  fs::create_symlink("loop", ws_ / "loop");
  // Whatever is wrong with it, the path is named as it was received.
  for (const fs::path& bad : {ws_ / "file.md", ws_ / "none", ws_ / "file.md" / "sub",
                              fs::path(ws_.string() + std::string("\0x", 2)), ws_ / "loop"}) {
    auto r = check_workspace_folder(bad, "~/as typed");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "Path resolution failed: not a directory: ~/as typed");
  }
  // A link to a folder is accepted as a folder.
  fs::create_directory_symlink(ws_, dir_.path() / "link");
  EXPECT_TRUE(check_workspace_folder(dir_.path() / "link", "link"));
  EXPECT_EQ(require_workspace(std::nullopt).error().message(), "Workspace not selected");
}

TEST_F(FolderTest, TypedFoldersAreAbsoluteOrInTheHomeFolder) {
  // The home folder is passed in, so the results do not depend on who runs the test.
  const std::optional<fs::path> home = fs::path("/home/me");
  // Only a lone "~" or one followed by a slash stands for the home folder, and the rest is
  // appended as typed: "~//ws" keeps both slashes. "~ws" is an ordinary relative name and is
  // refused.
  const std::pair<std::string, std::string> cases[] = {
      {"/srv/ws", "/srv/ws"},
      {"/srv/../ws/", "/srv/../ws/"},  // an absolute path is kept as typed
      {"~", "/home/me"},
      {"~/ws", "/home/me/ws"},
      {"~//ws", "/home/me//ws"},
      {"ws", "an absolute path is needed: ws"},
      {"./ws", "an absolute path is needed: ./ws"},
      {"~ws", "an absolute path is needed: ~ws"},
      {"", "an absolute path is needed: "},
  };
  for (const auto& [typed, expected] : cases) {
    auto folder = resolve_typed_folder(typed, home);
    // The expected text gets the error prefix only when the call failed. A wrong outcome still
    // fails: if "~ws" resolved to a path, that path would be compared with the refusal's text.
    EXPECT_EQ(folder ? folder->string() : folder.error().message(),
              folder ? expected : "Path resolution failed: " + expected)
        << typed;
  }
  // Without a known home folder, "~/ws" is refused like any relative path.
  EXPECT_EQ(resolve_typed_folder("~/ws", std::nullopt).error().message(),
            "Path resolution failed: an absolute path is needed: ~/ws");
}

TEST_F(FolderTest, TreeListsFoldersAndMarkdownFilesInByteOrder) {
  write_file(ws_ / "b.md", "");
  write_file(ws_ / "A.md", "");
  write_file(ws_ / ".hidden.md", "");
  write_file(ws_ / "notes.txt", "");
  // The ending is matched by case, so this is left out, as are the text file and every name that
  // begins with a dot, at the top or deeper.
  write_file(ws_ / "UPPER.MD", "");
  write_file(ws_ / ".git" / "x.md", "");
  write_file(ws_ / "sub" / "deep" / "a.md", "");
  write_file(ws_ / "sub" / ".drafts" / "d.md", "");
  fs::create_directories(ws_ / "empty");
  // Files and folders are sorted together by byte value: "A.md" comes before "b.md" because
  // capitals have lower values, and the folder "empty" follows both. An empty folder has an empty
  // `children`, while a file has no such key.
  EXPECT_EQ(tree_json(),
            "[{\"name\":\"A.md\",\"relativePath\":\"A.md\",\"isDirectory\":false},"
            "{\"name\":\"b.md\",\"relativePath\":\"b.md\",\"isDirectory\":false},"
            "{\"name\":\"empty\",\"relativePath\":\"empty\",\"isDirectory\":true,\"children\":[]},"
            "{\"name\":\"sub\",\"relativePath\":\"sub\",\"isDirectory\":true,\"children\":["
            "{\"name\":\"deep\",\"relativePath\":\"sub/deep\",\"isDirectory\":true,\"children\":["
            "{\"name\":\"a.md\",\"relativePath\":\"sub/deep/a.md\",\"isDirectory\":false}]}]}]");
  EXPECT_EQ(list_workspace_tree(std::nullopt).error().message(), "Workspace not selected");
}

// A name that is not UTF-8 reaches the page with U+FFFD in it, which names no file:
// the entry says so, and the entries below it keep their own names.
TEST_F(FolderTest, TreeMarksNamesThatAreNotUtf8) {
  // The byte E9 alone is not UTF-8, while C3 A9 on the next line is the same letter properly
  // encoded. Both files exist side by side and must stay two entries.
  write_file(ws_ / "caf\xe9.md", "");
  write_file(ws_ / "caf\xc3\xa9.md", "");
  write_file(ws_ / "d\xe9p" / "a.md", "");
  // The flag appears only where it is true. a.md has none, although its relative path contains the
  // replaced name of the folder above it.
  EXPECT_EQ(tree_json(),
            "[{\"name\":\"caf\xc3\xa9.md\",\"relativePath\":\"caf\xc3\xa9.md\",\"isDirectory\":false},"
            "{\"name\":\"caf\xef\xbf\xbd.md\",\"relativePath\":\"caf\xef\xbf\xbd.md\",\"isDirectory\":false,"
            "\"nameNotUtf8\":true},"
            "{\"name\":\"d\xef\xbf\xbdp\",\"relativePath\":\"d\xef\xbf\xbdp\",\"isDirectory\":true,\"children\":["
            "{\"name\":\"a.md\",\"relativePath\":\"d\xef\xbf\xbdp/a.md\",\"isDirectory\":false}],"
            "\"nameNotUtf8\":true}]");
}

TEST_F(FolderTest, TreeFollowsLinksInsideButNotOutsideOrRoundInCircles) {
  test_support::TempDir outside;
  write_file(outside.path() / "secret.md", "");
  write_file(ws_ / "real" / "a.md", "");
  fs::create_directory_symlink(ws_ / "real", ws_ / "linked");
  // Leads from inside real/ back to the workspace, which makes a circle for a walk that follows
  // links.
  fs::create_directory_symlink(ws_, ws_ / "real" / "up");
  fs::create_directory_symlink(outside.path(), ws_ / "out");
  fs::create_symlink(outside.path() / "secret.md", ws_ / "secret.md");
  fs::create_symlink(ws_ / "gone.md", ws_ / "dangling.md");
  auto nodes = list_workspace_tree(ws_);
  ASSERT_TRUE(nodes) << nodes.error().message();
  std::vector<std::string> top;
  for (const auto& n : *nodes) top.push_back(n.name);
  // The links that lead outside are left out, for a folder and for a file alike. The dangling one
  // is listed, since its missing target would lie inside the workspace.
  EXPECT_EQ(top, (std::vector<std::string>{"dangling.md", "linked", "real"}));
  const WorkspaceTreeNode& linked = (*nodes)[1];
  ASSERT_TRUE(linked.children);
  ASSERT_EQ(linked.children->size(), 2u);
  // The path goes through the link's own name, not through "real", where the file lies.
  EXPECT_EQ((*linked.children)[0].relative_path, "linked/a.md");
  // "linked/up" leads back to the workspace, which is being listed: not entered.
  EXPECT_EQ((*linked.children)[1].relative_path, "linked/up");
  // An empty list, not an absent one: the entry still counts as a folder.
  EXPECT_EQ((*linked.children)[1].children, std::vector<WorkspaceTreeNode>{});
}

// Folders are opened from their parent: no path from the root has to name them.
TEST_F(FolderTest, TreeReachesFoldersDeeperThanAPathCanName) {
  // Thirty names of 200 bytes make over 6000 bytes, beyond the 4096 Linux allows for a path, while
  // each name stays within the usual limit of 255.
  constexpr std::size_t kDepth = 30;
  const std::string name(200, 'f');
  test_support::NestedFolders nested(ws_, kDepth, name);
  ASSERT_TRUE(nested.made());
  nested.write(kDepth, "deep.md", "");
  auto nodes = list_workspace_tree(ws_);
  ASSERT_TRUE(nodes) << nodes.error().message();
  // Points into `nodes` and moves down one level per turn, so `nodes` must stay unchanged during
  // the walk.
  const std::vector<WorkspaceTreeNode>* level = &*nodes;
  for (std::size_t depth = 1; depth <= kDepth; ++depth) {
    ASSERT_EQ(level->size(), 1u) << depth;
    EXPECT_EQ((*level)[0].relative_path, nested.relative(depth - 1, name));
    // Checked before the next line takes the address of the children, which needs them to be
    // present.
    ASSERT_TRUE((*level)[0].children) << depth;
    level = &*(*level)[0].children;
  }
  ASSERT_EQ(level->size(), 1u);
  EXPECT_EQ((*level)[0].relative_path, nested.relative(kDepth, "deep.md"));
  EXPECT_FALSE((*level)[0].is_directory);
}

TEST_F(FolderTest, TreeFailsWhenAFolderCannotBeListed) {
  // The root itself cannot be read here, first because it is gone and then because a file has its
  // name. Both are errors, not empty trees.
  fs::remove_all(ws_);
  EXPECT_EQ(tree_json(), "Path resolution failed: read dir: No such file or directory");
  write_file(ws_, "a file where the workspace should be");
  EXPECT_EQ(tree_json(), "Path resolution failed: read dir: Not a directory");
}

TEST_F(FolderTest, CreatingFolders) {
  // Outer spaces and slashes are dropped, and the missing parent "drafts" is made as well. The
  // result is the cleaned path, not the typed one.
  EXPECT_EQ(mkdir_error(" /drafts/2024/ "), "<made drafts/2024>");
  EXPECT_TRUE(fs::is_directory(ws_ / "drafts" / "2024"));
  // A backslash counts as a separator, so this makes x inside drafts and not a folder with a
  // backslash in its name.
  EXPECT_EQ(mkdir_error("drafts\\x"), "<made drafts/x>");
  EXPECT_TRUE(fs::is_directory(ws_ / "drafts" / "x"));
  const std::string invalid = "Path resolution failed: invalid relative path";
  EXPECT_EQ(mkdir_error("///"), invalid);
  EXPECT_EQ(mkdir_error("  "), invalid);
  EXPECT_EQ(mkdir_error("a/../b"), invalid);
  // An existing folder is refused just like an existing file, so success means that the folder is
  // new.
  EXPECT_EQ(mkdir_error("drafts"), "Path resolution failed: target already exists: drafts");
  write_file(ws_ / "file.md", "");
  EXPECT_EQ(mkdir_error("file.md"), "Path resolution failed: target already exists: file.md");
  EXPECT_EQ(mkdir_error("file.md/sub"), "Path resolution failed: create directory: Not a directory");
  EXPECT_EQ(create_workspace_directory(std::nullopt, "x").error().message(), "Workspace not selected");
  // The path is judged before the workspace: with both missing, the invalid path is what gets
  // reported.
  EXPECT_EQ(create_workspace_directory(std::nullopt, "").error().message(), invalid);
}

TEST_F(FolderTest, FoldersAreNeverCreatedOutsideTheWorkspace) {
  test_support::TempDir outside;
  fs::create_directory_symlink(outside.path(), ws_ / "out");
  // The target does not exist, so the link itself has to be followed to learn that it leads out.
  fs::create_symlink(outside.path() / "missing", ws_ / "dangling");
  const std::string escapes = "Path resolution failed: path escapes workspace";
  EXPECT_EQ(mkdir_error("out/new"), escapes);
  // Several levels are missing here; what decides is where the existing part, "out", leads.
  EXPECT_EQ(mkdir_error("out/a/b/c"), escapes);
  EXPECT_EQ(mkdir_error("dangling/x"), escapes);
  // A refusal must come before the first folder is made, or part of a/b/c would be left here.
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // A workspace reached through a link works: both sides are compared canonical.
  fs::create_directory_symlink(ws_, dir_.path() / "via-link");
  EXPECT_TRUE(create_workspace_directory(dir_.path() / "via-link", "made"));
  EXPECT_TRUE(fs::is_directory(ws_ / "made"));
}

}  // namespace
}  // namespace postwren::workspace::folder
