// The workspace road of `postwren --headless` at the edges of the file system: a
// workspace nested deeper than a path can name, a program out of descriptors, the
// longest names a folder takes, and a full disk under the data folder.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/workspace_channel.hpp"
#include "test_support/nested_folders.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test_support::WorkspaceChannel;
using workspace::testing::read_file;
using workspace::testing::write_file;

std::vector<std::string> relative_paths(const Json& articles) {
  std::vector<std::string> out;
  for (const auto& meta : articles) out.push_back(meta["relativePath"]);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> listed_names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Far deeper than a recursion of the walk could go on the stack, or with one open
// folder per level under the usual descriptor limit.
constexpr std::size_t kDeep = 6000;

TEST_F(WorkspaceChannel, AWorkspaceDeeperThanAPathCanNameIsListedWhole) {
  choose_workspace();
  test_support::NestedFolders nested(ws_, kDeep);
  ASSERT_TRUE(nested.made());
  nested.write(kDeep, "bottom.md", "# Bottom");
  nested.write(kDeep / 2, "middle.md", "# Middle");
  write_file(ws_ / "top.md", "# Top");
  const std::vector<std::string> expected = {nested.relative(kDeep, "bottom.md"),
                                             nested.relative(kDeep / 2, "middle.md"), "top.md"};
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(relative_paths(ok("list_articles")), sorted);
  // Listed again from the rows the first listing wrote.
  EXPECT_EQ(relative_paths(ok("list_articles")), sorted);

  // The tree goes as deep as a reply may nest, and says where it stops.
  const Json tree = ok("list_workspace_tree");
  ASSERT_EQ(tree.size(), 2u) << tree.dump().substr(0, 300);
  const Json* folder = &tree[0];
  std::size_t levels = 1;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const Json& child : (*folder)["children"]) {
      if (child["isDirectory"] != true) continue;
      folder = &child;
      deeper = true;
      ++levels;
      break;
    }
  }
  EXPECT_EQ(levels, 256u);
  EXPECT_EQ((*folder)["relativePath"], nested.relative(255, "d"));
  EXPECT_EQ((*folder)["children"], Json::array());
  EXPECT_EQ(tree[1]["name"], "top.md");
  EXPECT_TRUE(process_->wait_for_stderr("the folder tree is cut at 256 levels")) << process_->stderr_text();
}

// The lowest descriptor number the process has free: with its limit there, it can
// open nothing more.
int lowest_free_descriptor(int pid) {
  std::set<int> used;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    used.insert(std::stoi(e.path().filename().string()));
  }
  int free = 0;
  while (used.contains(free)) ++free;
  return free;
}

TEST_F(WorkspaceChannel, AWorkspaceThatCannotBeOpenedIsNoEmptyWorkspace) {
  choose_workspace();
  write_file(ws_ / "a.md", "# A");
  write_file(ws_ / "sub" / "b.md", "# B");
  struct rlimit before;
  ASSERT_EQ(::prlimit(process_->pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  struct rlimit exhausted = before;
  exhausted.rlim_cur = static_cast<rlim_t>(lowest_free_descriptor(process_->pid()));
  ASSERT_EQ(::prlimit(process_->pid(), RLIMIT_NOFILE, &exhausted, nullptr), 0);
  const std::string failed = err("list_articles");
  ASSERT_EQ(::prlimit(process_->pid(), RLIMIT_NOFILE, &before, nullptr), 0);
  EXPECT_EQ(failed, "IO error: cannot list folder " + ws_.string() + ": Too many open files");
  EXPECT_EQ(relative_paths(ok("list_articles")), (std::vector<std::string>{"a.md", "sub/b.md"}));
}

TEST_F(WorkspaceChannel, TheLongestNamesAFolderTakesCanBeWrittenRenamedAndExported) {
  choose_workspace();
  // From the first length a temporary name of the whole name no longer fitted to the
  // longest a name can be.
  const std::string longest = std::string(252, 'n') + ".md";
  const std::string shorter = std::string(235, 's') + ".md";
  std::string accented;  // two bytes a character
  while (accented.size() < 251) accented += "\xC3\xA9";
  accented += ".md";
  for (const auto& name : {longest, shorter, accented}) {
    EXPECT_EQ(ok("create_article", {{"relativePath", name}, {"content", "# First"}}), Json(nullptr)) << name.size();
    EXPECT_EQ(ok("write_article", {{"relativePath", name}, {"content", "# Second"}}), Json(nullptr)) << name.size();
    EXPECT_EQ(ok("read_article", {{"relativePath", name}})["meta"]["title"], "Second") << name.size();
  }
  // A rename to such a name leaves a file that can be saved again.
  const std::string renamed = std::string(249, 'r') + ".md";
  write_file(ws_ / "short.md", "# Short");
  EXPECT_EQ(ok("rename_article", {{"fromRelativePath", "short.md"}, {"toRelativePath", renamed}})["relativePath"],
            renamed);
  EXPECT_EQ(ok("write_article", {{"relativePath", renamed}, {"content", "# Saved"}}), Json(nullptr));
  EXPECT_EQ(ok("read_article", {{"relativePath", renamed}})["content"], "# Saved");

  const fs::path exported = outside_ / (std::string(250, 'e') + ".html");
  EXPECT_EQ(ok("export_text_to_file", {{"filePath", exported.string()}, {"content", "<p>x</p>"}}), Json(nullptr));
  EXPECT_EQ(read_file(exported), "<p>x</p>");

  // Every write went through a temporary file of its own, and none is left.
  EXPECT_EQ(listed_names(ws_), (std::vector<std::string>{longest, renamed, shorter, accented}));
  EXPECT_EQ(listed_names(outside_), std::vector<std::string>{exported.filename().string()});
}

// The data folder on a small file system of its own, filled up once the program runs.
class FullDisk : public WorkspaceChannel {
 protected:
  void SetUp() override {
    HeadlessChannelTest::SetUp();
    fs::create_directories(data_root_);
    if (::mount("tmpfs", data_root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0) {
      GTEST_SKIP() << "a full disk needs a tmpfs mount: " << std::strerror(errno);
    }
    mounted_ = true;
    WorkspaceChannel::SetUp();
  }
  void TearDown() override {
    if (!mounted_) return;
    WorkspaceChannel::TearDown();
    ::umount2(data_root_.c_str(), MNT_DETACH);
  }

  // Writes a file that takes every byte the data folder has left.
  void fill_up() {
    std::ofstream filler(data_root_ / "filler", std::ios::binary);
    const std::string chunk(64 * 1024, 'x');
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
    }
    filler.close();
    ASSERT_EQ(fs::space(data_root_).available, 0u);
  }
  void free_up() { fs::remove(data_root_ / "filler"); }

  fs::path data_root_ = home.path() / "data";
  bool mounted_ = false;
};

TEST_F(FullDisk, ChangesToTheFilesAreReportedAndListedWhileTheIndexCannotBeSaved) {
  choose_workspace();
  write_file(ws_ / "a.md", "# A");
  write_file(ws_ / "b.md", "# B");
  ASSERT_EQ(relative_paths(ok("list_articles")), (std::vector<std::string>{"a.md", "b.md"}));
  fill_up();

  // The file moves, and the reply says where it is now.
  const Json moved = ok("rename_article", {{"fromRelativePath", "a.md"}, {"toRelativePath", "moved"}});
  EXPECT_EQ(moved["relativePath"], "moved.md");
  EXPECT_EQ(moved["title"], "A");
  EXPECT_TRUE(fs::exists(ws_ / "moved.md"));
  EXPECT_TRUE(process_->wait_for_stderr("article a.md renamed to moved.md, but the article index could not follow"))
      << process_->stderr_text();
  EXPECT_EQ(ok("write_article", {{"relativePath", "b.md"}, {"content", "# B2"}}), Json(nullptr));
  EXPECT_EQ(ok("delete_article", {{"relativePath", "moved.md"}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(ws_ / "moved.md"));
  ok("rename_article", {{"fromRelativePath", "b.md"}, {"toRelativePath", "c"}});

  // The listing reads what the rows cannot tell.
  const Json listed = ok("list_articles");
  ASSERT_EQ(relative_paths(listed), std::vector<std::string>{"c.md"});
  EXPECT_EQ(listed[0]["title"], "B2");
  EXPECT_TRUE(process_->wait_for_stderr("the article index cannot be saved")) << process_->stderr_text();

  // With room again, the index catches up.
  free_up();
  EXPECT_EQ(relative_paths(ok("list_articles")), std::vector<std::string>{"c.md"});
  EXPECT_EQ(ok("list_articles")[0]["title"], "B2");
}

}  // namespace
}  // namespace postwren
