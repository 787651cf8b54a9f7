// The local listing of the workspace sync: which files it holds, their ids, and the
// failures that keep a partial listing from ever being taken as complete.
#include "workspace_sync/manifest.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fs.hpp"
#include "test_support/file_modes.hpp"
#include "test_support/nested_folders.hpp"
#include "test_support/temp_dir.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren::workspace_sync {
namespace {

namespace fs = std::filesystem;
using github::git_blob_id;
using github::ObjectFormat;
using workspace::testing::write_file;

// Reduces a manifest to path and id, so one map comparison catches a missing file, an extra file
// and a wrong id together.
std::map<std::string, std::string> ids_of(const Manifest& manifest) {
  std::map<std::string, std::string> out;
  for (const auto& [path, file] : manifest.files) out[path] = file.blob_id;
  return out;
}

// EXPECT_FALSE records a wrongly successful listing but lets the function run on, so the
// placeholder is returned instead of asking a success for its error.
std::string error_of(const AppResult<Manifest>& manifest) {
  EXPECT_FALSE(manifest);
  return manifest ? std::string("<listed>") : manifest.error().message();
}

class ManifestTest : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  // Only the path is composed here; no folder is made. Each test creates what it needs, and the
  // test for a missing root relies on this.
  fs::path ws_ = dir_.path() / "ws";
};

TEST_F(ManifestTest, ListsEveryRegularMarkdownFileWithTheIdOfItsBytes) {
  // The carriage return must survive into the id: the expected value hashes "alpha\r\n" unchanged,
  // so any newline conversion while reading would break the match.
  write_file(ws_ / "a.md", "alpha\r\n");
  write_file(ws_ / "sub" / "deep" / "b.md", "beta");
  write_file(ws_ / ".obsidian" / "hidden.md", "hidden folders count");
  write_file(ws_ / "a..b.md", "two dots inside a name");
  // A folder whose name ends in .md is walked like any other and is not itself an entry; only
  // x.md/inner.md is expected.
  write_file(ws_ / "x.md" / "inner.md", "in a folder named x.md");
  write_file(ws_ / "sub" / "latin1.md", "caf\xe9");  // bytes, whatever their encoding
  write_file(ws_ / "a\\b.md", "a backslash is part of the name");
  write_file(ws_ / "sub" / "caf\xe9.md", "a name that is not UTF-8");
  // The suffix match is exact and case-sensitive, and a bare ".md" does not count. None of these
  // four may appear in the result.
  for (const char* other : {"notes.MD", "notes.markdown", ".md", "README"}) write_file(ws_ / other, "not Markdown");
  write_file(ws_ / fs::path(base::fs::temporary_name_for("a.md")), "a crash left this");
  // Links below the root are left out even when they lead to Markdown: neither link.md nor far.md
  // behind linked-folder is expected.
  fs::create_symlink(ws_ / "a.md", ws_ / "link.md");
  fs::create_directories(dir_.path() / "elsewhere");
  write_file(dir_.path() / "elsewhere" / "far.md", "far");
  fs::create_directory_symlink(dir_.path() / "elsewhere", ws_ / "linked-folder");

  auto manifest = build_workspace_manifest(ws_, ObjectFormat::Sha1);
  ASSERT_TRUE(manifest) << manifest.error().message();
  EXPECT_EQ(ids_of(*manifest), (std::map<std::string, std::string>{
                                   {".obsidian/hidden.md", git_blob_id("hidden folders count", ObjectFormat::Sha1)},
                                   {"a..b.md", git_blob_id("two dots inside a name", ObjectFormat::Sha1)},
                                   {"a.md", git_blob_id("alpha\r\n", ObjectFormat::Sha1)},
                                   {"a\\b.md", git_blob_id("a backslash is part of the name", ObjectFormat::Sha1)},
                                   {"sub/deep/b.md", git_blob_id("beta", ObjectFormat::Sha1)},
                                   {"sub/latin1.md", git_blob_id("caf\xe9", ObjectFormat::Sha1)},
                                   {"x.md/inner.md", git_blob_id("in a folder named x.md", ObjectFormat::Sha1)},
                               }));
  // Beside the text key, each entry keeps a filesystem path, also relative to the root.
  EXPECT_EQ(manifest->files.at("sub/deep/b.md").native, fs::path("sub/deep/b.md"));
  // GitHub names files by text: such a name is set apart, not spelt in another way.
  EXPECT_EQ(manifest->unnameable, std::vector<std::string>{"sub/caf\uFFFD.md"});

  // Ids in the repository's own form; the root itself may be a link.
  fs::create_directory_symlink(ws_, dir_.path() / "ws-link");
  auto through_link = build_workspace_manifest(dir_.path() / "ws-link", ObjectFormat::Sha256);
  ASSERT_TRUE(through_link) << through_link.error().message();
  EXPECT_EQ(through_link->files.at("a.md").blob_id, git_blob_id("alpha\r\n", ObjectFormat::Sha256));
  // The same seven files as in the first listing; the name that is not UTF-8 is not counted in
  // files.
  EXPECT_EQ(through_link->files.size(), 7u);

  // An existing folder with nothing in it is a successful, empty listing, unlike a missing folder,
  // which is an error.
  fs::create_directories(dir_.path() / "empty");
  auto empty = build_workspace_manifest(dir_.path() / "empty", ObjectFormat::Sha1);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->files.empty());
  EXPECT_TRUE(empty->unnameable.empty());
}

// Files are read through the walk's open folder: a path from the root to them may be
// longer than the system takes.
TEST_F(ManifestTest, ListsFilesDeeperThanAPathCanName) {
  fs::create_directories(ws_);
  // 400 levels of 20-character names, each with a separator, give about 400 * 21 = 8400
  // characters, well past the 4096 that Linux accepts in one path.
  test_support::NestedFolders nested(ws_, 400, std::string(20, 'f'));
  ASSERT_TRUE(nested.made());
  nested.write(400, "deep.md", "deep");
  auto manifest = build_workspace_manifest(ws_, ObjectFormat::Sha1);
  ASSERT_TRUE(manifest) << manifest.error().message();
  EXPECT_EQ(
      ids_of(*manifest),
      (std::map<std::string, std::string>{{nested.relative(400, "deep.md"), git_blob_id("deep", ObjectFormat::Sha1)}}));
}

TEST_F(ManifestTest, AListingThatCannotBeCompleteFails) {
  EXPECT_EQ(error_of(build_workspace_manifest(ws_, ObjectFormat::Sha1)),
            "IO error: cannot list folder " + ws_.string() + ": No such file or directory");
  // The root exists this time but is a regular file, so the system's reason changes from a missing
  // entry to "Not a directory".
  write_file(dir_.path() / "plain", "a file");
  EXPECT_EQ(error_of(build_workspace_manifest(dir_.path() / "plain", ObjectFormat::Sha1)),
            "IO error: cannot list folder " + (dir_.path() / "plain").string() + ": Not a directory");
}

TEST_F(ManifestTest, AFolderThatCannotBeOpenedFailsTheListing) {
  write_file(ws_ / "top.md", "top");
  write_file(ws_ / "sub" / "locked" / "inside.md", "out of reach");
  ::chmod((ws_ / "sub" / "locked").c_str(), 0);
  // Starts as a success, so if the callback never assigned a result, error_of would fail the test
  // rather than pass on a leftover error.
  AppResult<Manifest> manifest = Manifest{};
  // Mode bits do not stop root from opening a folder, so the listing has to run where they apply.
  ASSERT_TRUE(
      test_support::run_bound_by_file_modes([&] { manifest = build_workspace_manifest(ws_, ObjectFormat::Sha1); }));
  // Although top.md is readable, the result is an error and not a shorter listing, and it names
  // the nested folder that failed rather than the root.
  EXPECT_EQ(error_of(manifest),
            "IO error: cannot list folder " + (ws_ / "sub" / "locked").string() + ": Permission denied");
}

}  // namespace
}  // namespace postwren::workspace_sync
