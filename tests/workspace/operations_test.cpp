/*
 * Runs the article operations (read, write, create, delete, rename, import) on real folders and
 * links, with a database beside them. An operation works in two steps: one call takes the
 * workspace and a path and changes the disk, then a separate call takes the connection and brings
 * the rows into line. The tests share a fixture with two links that lead out of the workspace, so
 * a path can look local and still end elsewhere. Failures are compared by their full message,
 * which fixes both the wording and which check wins when several could apply.
 */
#include "workspace/operations.hpp"

#include <gtest/gtest.h>

#include "infra/article_history.hpp"
#include "workspace/article/front_matter.hpp"
#include "workspace/index.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren::workspace::operations {
namespace {

namespace fs = std::filesystem;
using article::ArticleFrontMatter;
using index::WorkspaceIndex;
using testing::read_file;
using testing::write_file;

// Reported when the path reads well as text but following its links on disk ends outside the
// workspace, as with out/secret.md.
const std::string kEscapes = "Path resolution failed: path escapes workspace";
// Decided from the text alone: a/../b.md is refused although it would come down to b.md inside the
// workspace.
const std::string kInvalid = "Path resolution failed: invalid relative path";

// A workspace with a folder outside it, reachable through links in the workspace.
class Operations : public testing::WorkspaceTest {
 protected:
  // Both links are placed in ws_, so that folder must exist by then. These filesystem calls throw
  // on failure, which fails the test instead of letting it run on half a layout.
  void SetUp() override {
    WorkspaceTest::SetUp();
    fs::create_directories(outside_);
    write_file(outside_ / "secret.md", "# Secret");
    fs::create_directory_symlink(outside_, ws_ / "out");
    fs::create_symlink(outside_ / "secret.md", ws_ / "secret.md");
  }

  // Gives a result as text that can be compared in one step: the error message, or "<ok>" on
  // success, so an unexpected success shows up as a readable mismatch.
  template <class R>
  static std::string error_of(const R& r) {
    if (r) return "<ok>";
    // import_file reports its error as a plain string, the other operations as an object with
    // message(). The choice must be made at compile time, because std::string has no message() and
    // an ordinary if would not build.
    if constexpr (std::is_same_v<typename R::error_type, std::string>) {
      return r.error();
    } else {
      return r.error().message();
    }
  }
  // The outside folder as the test made it: nothing was added, changed or removed.
  void expect_outside_untouched() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside_)) names.push_back(e.path().filename().string());
    // Comparing the whole list catches an added file as well as a lost one. Tests that put files
    // of their own in outside_ must therefore remove them before calling this.
    EXPECT_EQ(names, std::vector<std::string>{"secret.md"});
    EXPECT_EQ(read_file(outside_ / "secret.md"), "# Secret");
  }

  Workspace workspace() const { return ws_; }

  // dir_ belongs to the base class, so it is already constructed when this initialiser runs.
  fs::path outside_ = dir_.path() / "outside";
};

TEST_F(Operations, ReadingChecksThePathBeforeAnythingElse) {
  write_file(ws_ / "sub" / "a.md", "# A");
  auto article = read_article(workspace(), "sub/a.md");
  ASSERT_TRUE(article) << error_of(article);
  EXPECT_EQ(article->meta.relative_path, "sub/a.md");
  EXPECT_EQ(error_of(read_article(workspace(), "missing.md")), "Article not found: missing.md");
  EXPECT_EQ(error_of(read_article(workspace(), "../ws/sub/a.md")), kInvalid);
  EXPECT_EQ(error_of(read_article(workspace(), "/etc/passwd")), kInvalid);
  EXPECT_EQ(error_of(read_article(std::nullopt, "a.md")), "Workspace not selected");
  // Two faults at once show the order of the checks: the text of the path is judged before the
  // question whether a workspace is selected.
  EXPECT_EQ(error_of(read_article(std::nullopt, "")), kInvalid);
  // The two ways out are covered separately: here the article itself is a link, on the next line a
  // folder on the way to it is.
  EXPECT_EQ(error_of(read_article(workspace(), "secret.md")), kEscapes);
  EXPECT_EQ(error_of(read_article(workspace(), "out/secret.md")), kEscapes);
}

TEST_F(Operations, WritingAndCreatingThenIndexing) {
  ArticleFrontMatter fm;
  fm.tags = std::vector<std::string>{"t"};
  // Nothing in this test makes the drafts folder, so create_article has to make it. write_article
  // does not do so, as the nofolder case below shows.
  ASSERT_TRUE(create_article(workspace(), "drafts/new.md", "# New\nbody", fm));
  ASSERT_TRUE(WorkspaceIndex::update_article(conn(), ws_, "drafts/new.md"));
  EXPECT_EQ(query_text("SELECT title || ' ' || tags FROM articles"), "New [\"t\"]");
  // Passing std::nullopt keeps the front matter already in the file: the title changes to Renamed
  // while the tag t survives. The row stays old until update_article runs, since write_article is
  // given no connection.
  ASSERT_TRUE(write_article(workspace(), "drafts/new.md", "# Renamed\nbody", std::nullopt));
  ASSERT_TRUE(WorkspaceIndex::update_article(conn(), ws_, "drafts/new.md"));
  EXPECT_EQ(query_text("SELECT title || ' ' || tags FROM articles"), "Renamed [\"t\"]");
  EXPECT_EQ(error_of(write_article(workspace(), "nofolder/a.md", "x", std::nullopt)),
            "IO error: No such file or directory");
  EXPECT_EQ(error_of(write_article(workspace(), "a/../b.md", "x", std::nullopt)), kInvalid);
  EXPECT_EQ(error_of(create_article(std::nullopt, "a.md", "x", std::nullopt)), "Workspace not selected");
}

TEST_F(Operations, WritesNeverReachOutsideTheWorkspace) {
  EXPECT_EQ(error_of(write_article(workspace(), "secret.md", "overwritten", std::nullopt)), kEscapes);
  EXPECT_EQ(error_of(create_article(workspace(), "secret.md", "overwritten", std::nullopt)), kEscapes);
  EXPECT_EQ(error_of(write_article(workspace(), "out/new.md", "x", std::nullopt)), kEscapes);
  // The folders a and b do not exist yet. The refusal has to come before they are made, or they
  // would appear in the outside folder and fail the check at the end.
  EXPECT_EQ(error_of(create_article(workspace(), "out/a/b/new.md", "x", std::nullopt)), kEscapes);
  // A link that leads nowhere is replaced itself, never followed to create its target.
  fs::create_symlink(outside_ / "planted.md", ws_ / "planted.md");
  ASSERT_TRUE(write_article(workspace(), "planted.md", "# Mine", std::nullopt));
  EXPECT_FALSE(fs::is_symlink(ws_ / "planted.md"));
  EXPECT_EQ(read_article(workspace(), "planted.md")->meta.title, "Mine");
  expect_outside_untouched();
  // A link to an article inside stays a link; its target gets the text.
  write_file(ws_ / "real.md", "# Old");
  fs::create_symlink(ws_ / "real.md", ws_ / "alias.md");
  ASSERT_TRUE(write_article(workspace(), "alias.md", "# New", std::nullopt));
  EXPECT_TRUE(fs::is_symlink(ws_ / "alias.md"));
  EXPECT_EQ(read_article(workspace(), "real.md")->meta.title, "New");
}

TEST_F(Operations, AVanishedWorkspaceIsReportedAndNotRecreated) {
  fs::remove_all(ws_);
  // Creating may have to make parent folders, which could bring the lost workspace back as a side
  // effect. Resolving the workspace first stops that, and the last check confirms that the folder
  // is still gone.
  EXPECT_EQ(error_of(create_article(workspace(), "a.md", "x", std::nullopt)),
            "Path resolution failed: canonicalize workspace: No such file or directory");
  // Reading changes nothing, so here a lost workspace looks the same as a missing article.
  EXPECT_EQ(error_of(read_article(workspace(), "a.md")), "Article not found: a.md");
  EXPECT_FALSE(fs::exists(ws_));
}

TEST_F(Operations, DeletingRemovesTheFileTheRowAndTheVersions) {
  write_file(ws_ / "a.md", "# A");
  ASSERT_TRUE(WorkspaceIndex::update_article(conn(), ws_, "a.md"));
  ASSERT_TRUE(infra::article_history::save(conn(), "a.md", "v1", std::nullopt));
  ASSERT_TRUE(remove_article_file(workspace(), "a.md"));
  EXPECT_FALSE(fs::exists(ws_ / "a.md"));
  // The file is already gone at this point, so the clean-up has to work from the relative path
  // alone. One call clears both the article row and the saved versions.
  ASSERT_TRUE(forget_article(conn(), ws_, "a.md"));
  EXPECT_EQ(count("articles"), 0);
  EXPECT_EQ(count("article_history"), 0);
  // Already removed outside the program: no error, the database is cleaned the same way.
  EXPECT_TRUE(remove_article_file(workspace(), "a.md"));
  fs::create_directories(ws_ / "folder.md");
  // A folder is refused even when it is empty and its name ends like an article.
  EXPECT_EQ(error_of(remove_article_file(workspace(), "folder.md")),
            "Path resolution failed: remove article file: Is a directory");
  EXPECT_TRUE(fs::exists(ws_ / "folder.md"));
  EXPECT_EQ(error_of(remove_article_file(workspace(), "..")), kInvalid);
}

TEST_F(Operations, DeletingALinkRemovesTheLinkNotWhatItPointsTo) {
  write_file(ws_ / "real.md", "# Real");
  fs::create_symlink(ws_ / "real.md", ws_ / "alias.md");
  ASSERT_TRUE(remove_article_file(workspace(), "alias.md"));
  EXPECT_FALSE(fs::is_symlink(ws_ / "alias.md"));
  EXPECT_EQ(read_file(ws_ / "real.md"), "# Real");
  // Deleting would take away just the link, yet the target is still checked first, and a link that
  // leads out is refused.
  EXPECT_EQ(error_of(remove_article_file(workspace(), "secret.md")), kEscapes);
  // A link outside that points back in is still outside.
  fs::create_symlink(ws_ / "real.md", outside_ / "back.md");
  // The target real.md is inside, so a check of the target alone would pass and delete an entry
  // from the outside folder. The place of the link itself has to be checked as well.
  EXPECT_EQ(error_of(remove_article_file(workspace(), "out/back.md")), kEscapes);
  EXPECT_TRUE(fs::is_symlink(outside_ / "back.md"));
  fs::remove(outside_ / "back.md");
  expect_outside_untouched();
}

TEST_F(Operations, RenameTargetsAreNormalised) {
  EXPECT_EQ(normalise_rename_target("b"), "b.md");
  // The outer spaces and the leading slashes go, leaving notes/c.MD. The ending counts as Markdown
  // in either case, so it is kept as typed and no second .md is added.
  EXPECT_EQ(normalise_rename_target(" //notes/c.MD "), "notes/c.MD");
  // The backslash becomes a folder separator, then the missing ending is added.
  EXPECT_EQ(normalise_rename_target("x\\y"), "x/y.md");
  EXPECT_EQ(normalise_rename_target("a.Md"), "a.Md");
}

TEST_F(Operations, RenamingMovesTheFileTheRowAndTheVersions) {
  write_file(ws_ / "a.md", "# A");
  ASSERT_TRUE(WorkspaceIndex::update_article(conn(), ws_, "a.md"));
  ASSERT_TRUE(infra::article_history::save(conn(), "a.md", "v1", std::nullopt));
  // A leading slash in a rename target means the workspace root, whereas the source path and the
  // paths given to read_article are refused when absolute. The notes folder is made on the way.
  auto move = move_article_file(workspace(), "a.md", "/notes/c.MD");
  ASSERT_TRUE(move) << error_of(move);
  EXPECT_TRUE(move->moved);
  EXPECT_EQ(move->current(), "notes/c.MD");
  EXPECT_EQ(move->audit_details(), R"({"from":"a.md","to":"notes/c.MD"})");
  EXPECT_TRUE(fs::exists(ws_ / "notes" / "c.MD"));
  // The move result carries the old and the new path, which is what this step needs to carry the
  // row and the versions over. It comes after the file has moved.
  ASSERT_TRUE(follow_moved_article(conn(), ws_, *move));
  EXPECT_EQ(query_text("SELECT relative_path FROM articles"), "notes/c.MD");
  EXPECT_EQ(query_text("SELECT relative_path FROM article_history"), "notes/c.MD");
  EXPECT_EQ(read_article(workspace(), move->current())->meta.title, "A");

  auto backslashes = move_article_file(workspace(), "notes/c.MD", "x\\y");
  ASSERT_TRUE(backslashes);
  EXPECT_TRUE(fs::exists(ws_ / "x" / "y.md"));
  write_file(ws_ / "q\"a.md", "q");
  auto quoted = move_article_file(workspace(), "q\"a.md", "r");
  ASSERT_TRUE(quoted) << error_of(quoted);
  // A quote in a file name has to be escaped, or the audit details would not be valid JSON.
  EXPECT_EQ(quoted->audit_details(), R"({"from":"q\"a.md","to":"r.md"})");
}

TEST_F(Operations, RenamingToTheSamePlaceChangesNothing) {
  write_file(ws_ / "d" / "a.md", "# A");
  // All four spellings normalise to d/a.md, the source itself. This must be noticed before the
  // check for an existing target, which would otherwise refuse the rename because the file is in
  // its own way.
  for (std::string to : {"d/a.md", "d\\a.md", "d/a", " /d/a "}) {
    auto move = move_article_file(workspace(), "d/a.md", to);
    ASSERT_TRUE(move) << to;
    EXPECT_FALSE(move->moved) << to;
    EXPECT_EQ(move->current(), "d/a.md");
    EXPECT_TRUE(follow_moved_article(conn(), ws_, *move));
  }
  // The article was not indexed beforehand, so a count of 0 shows that following an unmoved result
  // leaves the database alone.
  EXPECT_EQ(count("articles"), 0);
  EXPECT_TRUE(fs::exists(ws_ / "d" / "a.md"));
}

TEST_F(Operations, RenameFailures) {
  write_file(ws_ / "a.md", "# A");
  write_file(ws_ / "b.md", "# B");
  fs::create_symlink(ws_ / "nowhere", ws_ / "dangling.md");
  EXPECT_EQ(error_of(move_article_file(workspace(), "a.md", "b")),
            "Path resolution failed: target already exists: b.md");
  // A plain existence test follows links and would call this name free. The link itself has to
  // count as taken, or the rename would replace it.
  EXPECT_EQ(error_of(move_article_file(workspace(), "a.md", "dangling")),
            "Path resolution failed: target already exists: dangling.md");
  EXPECT_EQ(error_of(move_article_file(workspace(), "none.md", "c")), "Article not found: none.md");
  EXPECT_EQ(error_of(move_article_file(workspace(), "a.md", "../c")), kInvalid);
  EXPECT_EQ(error_of(move_article_file(workspace(), "../a.md", "c")), kInvalid);
  EXPECT_EQ(error_of(move_article_file(workspace(), "a.md", "out/stolen")), kEscapes);
  EXPECT_EQ(error_of(move_article_file(workspace(), "secret.md", "mine")), kEscapes);
  // The target becomes b.md/c.md, and b.md is a file, so it cannot serve as the parent folder.
  EXPECT_EQ(error_of(move_article_file(workspace(), "a.md", "b.md/c")),
            "Path resolution failed: create parent dir: Not a directory");
  EXPECT_EQ(error_of(move_article_file(std::nullopt, "a.md", "c")), "Workspace not selected");
  // Checked after all the refusals together: neither article was moved or overwritten by any of
  // them.
  EXPECT_EQ(read_file(ws_ / "a.md"), "# A");
  EXPECT_EQ(read_file(ws_ / "b.md"), "# B");
  expect_outside_untouched();
}

TEST_F(Operations, RenamingALinkMovesTheLink) {
  write_file(ws_ / "real.md", "# Real");
  fs::create_symlink(ws_ / "real.md", ws_ / "alias.md");
  ASSERT_TRUE(move_article_file(workspace(), "alias.md", "moved"));
  EXPECT_TRUE(fs::is_symlink(ws_ / "moved.md"));
  EXPECT_TRUE(fs::exists(ws_ / "real.md"));
}

TEST_F(Operations, ImportPicksAFreeNameAndLeavesTheSourceAlone) {
  write_file(outside_ / "notes.txt", "# Notes\ntext");
  write_file(ws_ / "notes.txt", "");
  write_file(ws_ / "notes-1.txt", "");
  auto imported = import_file(workspace(), (outside_ / "notes.txt").string());
  ASSERT_TRUE(imported) << imported.error();
  // notes.txt and notes-1.txt are taken, so the count goes on to 2. The number goes before the
  // ending, which stays .txt.
  EXPECT_EQ(*imported, "notes-2.txt");
  EXPECT_EQ(read_file(outside_ / "notes.txt"), "# Notes\ntext");
  ASSERT_TRUE(WorkspaceIndex::update_article(conn(), ws_, *imported));  // not Markdown, yet indexed as asked
  EXPECT_EQ(read_article(workspace(), *imported)->meta.title, "Notes");

  write_file(outside_ / "README", "plain");
  write_file(ws_ / "README", "");
  // A name without an ending gets .md. README.md would be free here, yet the result is numbered,
  // because README without the ending is already taken.
  EXPECT_EQ(import_file(workspace(), (outside_ / "README").string()).value_or("?"), "README-1.md");
  write_file(outside_ / "a\\b.md", "x");
  // On the source side the backslash is an ordinary character of the file name. In the workspace
  // it turns into a separator, so the import makes folder a with b.md in it.
  EXPECT_EQ(import_file(workspace(), (outside_ / "a\\b.md").string()).value_or("?"), "a/b.md");
  EXPECT_TRUE(fs::exists(ws_ / "a" / "b.md"));
  fs::remove(outside_ / "notes.txt");
  fs::remove(outside_ / "README");
  fs::remove(outside_ / "a\\b.md");
  expect_outside_untouched();
}

TEST_F(Operations, ImportKeepsTheFilesOwnFrontMatter) {
  write_file(outside_ / "post.md", "---\ntitle: Kept\ntags: [a]\nlayout: post\n---\n\n# Heading\nbody");
  auto imported = import_file(workspace(), (outside_ / "post.md").string());
  ASSERT_TRUE(imported);
  auto article = read_article(workspace(), *imported);
  // The title in the front matter wins over the heading in the text.
  EXPECT_EQ(article->meta.title, "Kept");
  EXPECT_EQ(article->meta.tags, std::vector<std::string>{"a"});
  EXPECT_EQ(article->content, "# Heading\nbody");
  // The stored file is split again from its raw text to show that layout, a key without a field of
  // its own, survived the import.
  auto fm = article::split_front_matter(read_file(ws_ / *imported)).front_matter;
  ASSERT_TRUE(fm);
  ASSERT_EQ(fm->extra.size(), 1u);
  EXPECT_EQ(fm->extra[0].key.text, "layout");
}

TEST_F(Operations, ImportFailures) {
  // A folder and a missing file get the same message, with the source path as it was given.
  EXPECT_EQ(error_of(import_file(workspace(), outside_.string())),
            "Path resolution failed: not a file: " + outside_.string());
  EXPECT_EQ(error_of(import_file(workspace(), (outside_ / "none.md").string())),
            "Path resolution failed: not a file: " + (outside_ / "none.md").string());
  write_file(outside_ / "bad.md", "\xFF\xFE");
  EXPECT_EQ(error_of(import_file(workspace(), (outside_ / "bad.md").string())), "stream did not contain valid UTF-8");
  // The text is checked before anything is written, so a refused import leaves no file behind.
  EXPECT_FALSE(fs::exists(ws_ / "bad.md"));
  EXPECT_EQ(error_of(import_file(std::nullopt, "x")), "Workspace not selected");
}

}  // namespace
}  // namespace postwren::workspace::operations
