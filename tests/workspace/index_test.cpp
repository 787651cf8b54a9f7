/*
 * Tests the article index: a table of rows that a sync brings into line with a workspace folder
 * while it lists the folder's Markdown files. A sync walks the folder, lists a file from its row
 * if the modification second is unchanged, reads the others, and deletes the rows of files that
 * are gone. The tests therefore set file times by hand, sync, and then compare the listing, the
 * rows and the log. Some take away descriptors, database pages or access rights to see what a
 * failure leaves behind. The last ones repeat syncs with a cache that lives from one listing to
 * the next.
 */
#include "workspace/index.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/fs.hpp"
#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"
#include "base/log.hpp"
#include "test_support/file_modes.hpp"
#include "test_support/nested_folders.hpp"
#include "workspace/folder_walk.hpp"
#include "workspace/index_rows.hpp"
#include "workspace/index_schema.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren::workspace::index {
namespace {

namespace fs = std::filesystem;
using article::ArticleMeta;
using testing::set_mtime;
using testing::write_file;

// Adds a captured log and short forms of the common calls to the workspace and database of
// WorkspaceTest. Tests that expect a sync to fail call WorkspaceIndex::sync themselves, because
// sync() here records an error as a test failure.
class IndexTest : public testing::WorkspaceTest {
 protected:
  void SetUp() override {
    // The base goes first, so nothing logged while the workspace is set up gets into the records
    // that the tests count.
    WorkspaceTest::SetUp();
    base::log::install(base::log::Filter{}, {log_});
  }
  void TearDown() override { base::log::uninstall(); }

  std::vector<ArticleMeta> sync() {
    auto listed = WorkspaceIndex::sync(conn(), ws_);
    EXPECT_TRUE(listed) << listed.error().message();
    return listed.value_or(std::vector<ArticleMeta>{});
  }
  // Keeps the order of the listing, so a comparison also checks the sorting. Tests that do not fix
  // the order sort the paths first.
  static std::vector<std::string> paths_of(const std::vector<ArticleMeta>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.relative_path);
    return out;
  }
  // Counts from the start of the test, as the records are not cleared between syncs: one
  // unreadable file and two syncs give 2.
  std::size_t warnings() {
    std::size_t n = 0;
    for (const auto& r : log_->records()) n += r.level == base::log::Level::Warn;
    return n;
  }

  std::shared_ptr<base::log::CaptureSink> log_ = std::make_shared<base::log::CaptureSink>();
};

TEST_F(IndexTest, FirstSyncIndexesEveryArticleNewestFirst) {
  write_file(ws_ / "old.md", "---\ntags: [a, b]\nsummary: s\n---\n# Old");
  write_file(ws_ / "sub" / "deep" / "mid.md", "# Mid");
  write_file(ws_ / "new.md", "# New");
  write_file(ws_ / "notes.txt", "not an article");
  // The times are a good way apart and do not follow the order of writing, so only sorting by time
  // can give the expected list.
  set_mtime(ws_ / "old.md", 1000);
  set_mtime(ws_ / "sub" / "deep" / "mid.md", 2000);
  set_mtime(ws_ / "new.md", 3000);
  auto list = sync();
  EXPECT_EQ(paths_of(list), (std::vector<std::string>{"new.md", "sub/deep/mid.md", "old.md"}));
  EXPECT_EQ(list[2].tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(count("articles"), 3);
  // Tags are stored as compact JSON text. A member that the article lacks, such as the cover
  // below, is stored as NULL.
  EXPECT_EQ(query_text("SELECT tags FROM articles WHERE relative_path = 'old.md'"), "[\"a\",\"b\"]");
  EXPECT_EQ(query_text("SELECT cover FROM articles WHERE relative_path = 'old.md'"), "<null>");
  EXPECT_EQ(query_text("SELECT mtime FROM articles WHERE relative_path = 'old.md'"), "1000");
  EXPECT_EQ(query_text("SELECT workspace_dir FROM articles WHERE relative_path = 'old.md'"), ws_.string());
  // The second sync lists the same from the rows.
  EXPECT_EQ(sync(), list);
  auto json = base::json::json_of(list);
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[0]["relativePath"], "new.md");
  // An absent member is left out of the JSON instead of being written as null.
  EXPECT_FALSE(json[0].contains("tags"));
  EXPECT_EQ(json[2]["summary"], "s");
}

TEST_F(IndexTest, EqualTimesKeepTheOrderOfTheWalk) {
  for (int i = 0; i < 12; ++i) {
    const fs::path file = ws_ / ("f" + std::to_string(i) + ".md");
    write_file(file, "x");
    set_mtime(file, i % 3 == 0 ? 900 : 800);
  }
  // The order in which a folder's entries come is up to the file system, so the expected order is
  // taken from a walk and not written down here.
  std::vector<std::string> walk_order;
  ASSERT_TRUE(walk_markdown_files(ws_, [&](const MarkdownFile& f) -> AppResult<void> {
    walk_order.emplace_back(f.relative);
    return {};
  }));
  std::vector<std::string> expected;
  // The first round picks the files set to 900 (f0, f3, f6, f9), the second the eight set to 800,
  // each in the order of the walk. Among equal times the listing must leave that order alone.
  for (int newer = 1; newer >= 0; --newer) {
    for (const auto& p : walk_order) {
      // Reads the number out of the name: for "f10.md", stoi gets "10.md" and stops at the dot.
      const int i = std::stoi(p.substr(1));
      if ((i % 3 == 0) == (newer == 1)) expected.push_back(p);
    }
  }
  EXPECT_EQ(paths_of(sync()), expected);  // read from the files
  EXPECT_EQ(paths_of(sync()), expected);  // listed from the rows
}

TEST_F(IndexTest, UnchangedFilesAreListedFromTheirRowsWithoutBeingRead) {
  write_file(ws_ / "a.md", "# Before");
  // Only whole seconds are compared with the row. This time and the later one differ just in their
  // part of a second, so both count as 5000.
  set_mtime(ws_ / "a.md", 5000, 100);
  ASSERT_EQ(sync()[0].title, "Before");
  // Changed within the same second: the row still shows, the file is not opened.
  write_file(ws_ / "a.md", "# After");
  set_mtime(ws_ / "a.md", 5000, 900);
  EXPECT_EQ(sync()[0].title, "Before");
  // Another second: read again, even without a change of content.
  set_mtime(ws_ / "a.md", 5001);
  EXPECT_EQ(sync()[0].title, "After");
  EXPECT_EQ(query_text("SELECT mtime FROM articles"), "5001");
}

// Puts rows straight into the table to see how their tags column is read. A text that is not a
// JSON array of strings gives an article without tags; the listing itself goes on.
TEST_F(IndexTest, TagsOfAListedRowAreReadAsAJsonArrayOfStrings) {
  const std::pair<const char*, std::optional<std::vector<std::string>>> cases[] = {
      {R"(["a","b c"])", std::vector<std::string>{"a", "b c"}},
      {R"([])", std::vector<std::string>{}},
      {R"([ "a" , "b" ])", std::vector<std::string>{"a", "b"}},
      {R"(["q\"uote","\u00e9"])", std::vector<std::string>{"q\"uote", "\xC3\xA9"}},
      {R"(["a",])", std::nullopt},
      {R"(["a""b"])", std::nullopt},
      {R"([1])", std::nullopt},
      {R"(not json)", std::nullopt},
      {R"(["unclosed])", std::nullopt},
  };
  write_file(ws_ / "a.md", "# A");
  // Must equal the mtime in the inserted row. With another time the sync would read the file and
  // replace the very row under test.
  set_mtime(ws_ / "a.md", 700);
  for (const auto& [text, tags] : cases) {
    // The id and path are the same for each case, so each insert replaces the row of the case
    // before. The 't' in place of a date is a mark that reading the file would not produce.
    auto insert = conn().prepare(
        "INSERT OR REPLACE INTO articles VALUES (?1, 'a.md', 'a.md', 'A', 't', NULL, NULL, ?2, NULL, NULL, 700, ?3)");
    ASSERT_TRUE(insert);
    insert->bind(1, std::string_view(article::article_id("a.md")))
        .bind(2, std::string_view(text))
        .bind(3, std::string_view(ws_.string()));
    ASSERT_TRUE(insert->run());
    auto list = sync();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].tags, tags) << text;
    EXPECT_EQ(list[0].updated_at, "t");  // listed from the row, not read
  }
}

// list_column must agree with the general JSON writer both in the text and in whether there is a
// result at all. The cases are the ones where the two could part: quotes, backslashes, control
// characters, a zero byte, and bytes that are not UTF-8, such as a lone \xC3 that lacks its second
// byte.
TEST(TagsColumn, IsTheJsonWritersCompactArray) {
  const std::vector<std::vector<std::string>> cases = {
      {"a", "b c"},
      {},
      {""},
      {"q\"uote"},
      {"back\\slash"},
      {"tab\tand\nline"},
      {std::string("nul\0", 4)},
      {"\x1f", "\x7f"},
      {"\xC3\xA9t\xC3\xA9", "\xF0\x9F\x93\x9D"},
      {"plain", "\xFF"},
      {"\xC3"},
  };
  for (const auto& tags : cases) {
    auto expected = base::json::write_compact(base::json::Value(tags));
    auto column = list_column(tags);
    // Stops on a disagreement, so column can be dereferenced below whenever expected holds a text.
    ASSERT_EQ(column.has_value(), expected.has_value()) << ::testing::PrintToString(tags);
    if (expected) {
      EXPECT_EQ(*column, std::optional<std::string>(*expected)) << ::testing::PrintToString(tags);
    }
  }
  auto none = list_column(std::nullopt);
  // The result has two layers: the outer one says whether the tags could be written, the inner one
  // whether the column gets a text or NULL. Absent tags are a success without a text.
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(IndexTest, RowsOfVanishedFilesAreDeleted) {
  write_file(ws_ / "a.md", "a");
  write_file(ws_ / "b.md", "b");
  sync();
  fs::remove(ws_ / "a.md");
  EXPECT_EQ(paths_of(sync()), std::vector<std::string>{"b.md"});
  EXPECT_EQ(count("articles"), 1);
  // A workspace folder that disappears lists nothing and drops its rows.
  fs::remove_all(ws_);
  // A missing workspace folder is an empty listing and not an error, so the sync goes on to delete
  // the rows.
  EXPECT_TRUE(sync().empty());
  EXPECT_EQ(count("articles"), 0);
}

TEST_F(IndexTest, AnUnreadableFileIsLoggedLeftOutAndKeepsItsRow) {
  write_file(ws_ / "a.md", "# Good");
  set_mtime(ws_ / "a.md", 100);
  sync();
  write_file(ws_ / "a.md", "# Bad \xFF");
  // The new time makes the sync open the file; with 100 it would have listed the old row and never
  // met the bad byte.
  set_mtime(ws_ / "a.md", 200);
  EXPECT_TRUE(sync().empty());
  // The row still says 100 and the file 200, so each sync tries the file again and logs again.
  EXPECT_TRUE(sync().empty());
  EXPECT_EQ(warnings(), 2u);  // one per sync
  auto records = log_->records();
  EXPECT_EQ(records[0].target, "postwren_lib::workspace::index");
  EXPECT_EQ(records[0].message,
            "failed to read \"" + (ws_ / "a.md").string() + "\": IO error: stream did not contain valid UTF-8");
  EXPECT_EQ(query_text("SELECT title FROM articles"), "Good");
}

TEST_F(IndexTest, WhatCountsAsAnArticle) {
  write_file(ws_ / "NOTE.MD", "x");
  write_file(ws_ / "notes" / ".drafts" / "a.md", "x");
  write_file(ws_ / ".md", "x");
  fs::create_directories(ws_ / "folder.md");
  // The ending is compared with its case, so NOTE.MD is no article, and neither is a file named
  // just .md. Hidden folders are walked like others.
  EXPECT_EQ(paths_of(sync()), std::vector<std::string>{"notes/.drafts/a.md"});
  // A folder with a matching name gets as far as being read and fails there, which is why it is
  // logged where the other names are passed over in silence.
  EXPECT_EQ(warnings(), 1u);  // the folder named folder.md
  EXPECT_TRUE(log_->contains("folder.md\": IO error: Is a directory"));
}

// Reading a FIFO would wait for a writer that never comes.
TEST_F(IndexTest, FifosNamedLikeArticlesAreLeftOutWithoutWaiting) {
  write_file(ws_ / "a.md", "# A");
  ASSERT_EQ(::mkfifo((ws_ / "pipe.md").c_str(), 0644), 0);
  // The link has an ordinary name and leads to the FIFO, so the kind of file has to be judged by
  // the link's target.
  fs::create_symlink(ws_ / "pipe.md", ws_ / "to-pipe.md");
  EXPECT_EQ(paths_of(sync()), std::vector<std::string>{"a.md"});
  EXPECT_EQ(warnings(), 0u);
  EXPECT_EQ(count("articles"), 1);
}

TEST_F(IndexTest, TheWalkRemovesTemporaryFilesACrashLeftOlderThanAMinute) {
  // Ages are measured against the real clock. With 120 and 10 seconds on either side of the
  // one-minute limit, a slow test run does not change which files count as stale.
  const std::int64_t now = std::time(nullptr);
  write_file(ws_ / "notes" / "a.md", "# A");
  // Asks base::fs for the name so that the test follows whatever pattern temporary files have.
  const fs::path stale = ws_ / "notes" / base::fs::temporary_name_for("a.md");
  const fs::path stale_hidden = ws_ / ".drafts" / base::fs::temporary_name_for("b.md");
  // A young temporary file may belong to a save that is still under way. It has to stay, but it
  // must not be listed either.
  const fs::path fresh = ws_ / base::fs::temporary_name_for("c.md");
  for (const auto& [file, age] : {std::pair{stale, 120}, {stale_hidden, 3600}, {fresh, 10}}) {
    write_file(file, "# Half");
    set_mtime(file, now - age);
  }
  EXPECT_EQ(paths_of(sync()), std::vector<std::string>{"notes/a.md"});
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(stale_hidden));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(warnings(), 0u);
}

TEST_F(IndexTest, LinksToFoldersAreNotFollowedAndLinksOutsideAreNotRead) {
  test_support::TempDir outside;
  write_file(outside.path() / "secret.md", "# Secret");
  write_file(ws_ / "real" / "a.md", "# A");
  fs::create_directory_symlink(ws_ / "real", ws_ / "linked");
  // Points back at the workspace itself: a walk that followed it would go round in circles.
  fs::create_directory_symlink(ws_, ws_ / "real" / "loop");
  // A link to a file is read as long as its target lies in the workspace, so the same article is
  // listed under both names. The link that leads outside is logged and left out.
  fs::create_symlink(ws_ / "real" / "a.md", ws_ / "alias.md");
  fs::create_symlink(outside.path() / "secret.md", ws_ / "secret.md");
  auto list = sync();
  auto paths = paths_of(list);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"alias.md", "real/a.md"}));
  EXPECT_EQ(warnings(), 1u);
  EXPECT_TRUE(log_->contains("secret.md\": Path resolution failed: path escapes workspace"));
  for (const auto& m : list) EXPECT_EQ(m.title, "A");
}

// The walk holds two folders open at any depth: far fewer descriptors than levels
// are enough to reach the bottom.
TEST_F(IndexTest, ADeepWorkspaceNeedsNoDescriptorPerLevel) {
  constexpr std::size_t kDepth = 2000;
  test_support::NestedFolders nested(ws_, kDepth);
  ASSERT_TRUE(nested.made());
  nested.write(kDepth, "bottom.md", "# Bottom");
  nested.write(1, "top.md", "# Top");
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit scarce = before;
  // dup gives the lowest free number, and descriptors must stay below the limit. If it gives 5,
  // the limit becomes 21 and at most 16 more can be open, against 2000 levels of folders. The
  // duplicate itself is closed again at once.
  scarce.rlim_cur = static_cast<rlim_t>(::dup(0)) + 16;  // a few above the lowest free number
  ::close(static_cast<int>(scarce.rlim_cur - 16));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
  std::vector<std::string> walked;
  auto done = walk_markdown_files(ws_, [&](const MarkdownFile& f) -> AppResult<void> {
    walked.emplace_back(f.relative);
    return {};
  });
  // The limit holds for the whole process. It is put back before the result is checked, since a
  // failed ASSERT returns at once and would leave the later tests short of descriptors.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_TRUE(done) << done.error().message();
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(walked, (std::vector<std::string>{nested.relative(kDepth, "bottom.md"), nested.relative(1, "top.md")}));
  EXPECT_EQ(warnings(), 0u);
}

// A folder that cannot be listed is skipped as the workspace's other files are
// listed, and said so once; one that cannot be opened for want of descriptors fails
// the listing, as does the workspace folder itself for any reason but its absence.
TEST_F(IndexTest, WhatCannotBeListedIsLoggedOrFailsTheListing) {
  write_file(ws_ / "a.md", "# A");
  write_file(ws_ / "locked" / "deep" / "hidden.md", "# Hidden");
  write_file(ws_ / "z" / "b.md", "# B");
  ::chmod((ws_ / "locked").c_str(), 0);
  AppResult<std::vector<ArticleMeta>> listed;
  // Mode 0 does not keep a privileged user such as root from listing a folder, so the sync runs
  // through a helper that makes the modes count.
  ASSERT_TRUE(test_support::run_bound_by_file_modes([&] { listed = WorkspaceIndex::sync(conn(), ws_); }));
  ::chmod((ws_ / "locked").c_str(), 0755);
  // The mode has been put back by now, so the folder can be removed even if the test stops here.
  ASSERT_TRUE(listed) << listed.error().message();
  auto paths = paths_of(*listed);
  std::sort(paths.begin(), paths.end());
  // The whole tree below the locked folder is missing, yet there is one warning, for the folder
  // that could not be listed.
  EXPECT_EQ(paths, (std::vector<std::string>{"a.md", "z/b.md"}));
  ASSERT_EQ(warnings(), 1u);
  EXPECT_EQ(log_->records()[0].target, "postwren_lib::workspace::folder_walk");
  EXPECT_EQ(log_->records()[0].message,
            "cannot list folder \"" + (ws_ / "locked").string() + "\": Permission denied; its files are left out");

  // No descriptor left for the workspace folder, or for a folder in it.
  fs::remove_all(ws_ / "locked");
  // A sync deletes the rows of files it does not find. If a failed listing passed for an empty
  // one, these rows would be lost, so they are compared after each failure.
  const std::string before = query_text("SELECT group_concat(relative_path) FROM articles");
  // Descriptors free: the walk holds the workspace folder's and lists it with one more.
  for (const auto& [spare, folder] : {std::pair{0, ws_}, {1, ws_}, {2, ws_ / "z"}}) {
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t usual = limit.rlim_cur;
    // A low limit also keeps the loop below short, since it fills every number that is still free.
    limit.rlim_cur = static_cast<rlim_t>(::dup(0)) + 8;  // a few above the lowest free number
    ::close(static_cast<int>(limit.rlim_cur - 8));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> taken;
    // Takes descriptors until dup fails, then gives back exactly as many as the case calls for.
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) taken.push_back(fd);
    for (int i = 0; i < spare; ++i) {
      ::close(taken.back());
      taken.pop_back();
    }
    auto failed = WorkspaceIndex::sync(conn(), ws_);
    // Released before any check, because the query below and the rest of the test may need
    // descriptors of their own.
    for (int fd : taken) ::close(fd);
    limit.rlim_cur = usual;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_FALSE(failed) << spare;
    // With none free the workspace folder cannot be opened. With one it is opened but not listed.
    // With two it is listed, and opening z fails while the workspace folder is still held.
    EXPECT_EQ(failed.error().message(), "IO error: cannot list folder " + folder.string() + ": Too many open files");
    EXPECT_EQ(query_text("SELECT group_concat(relative_path) FROM articles"), before);
  }
  // A workspace that is a file is no folder that cannot be opened: it lists nothing.
  fs::remove_all(ws_);
  write_file(ws_, "a file");
  EXPECT_TRUE(sync().empty());
}

// A database that cannot grow fails every write of a row as a full disk does.
TEST_F(IndexTest, OnAFullDiskTheArticlesAreListedFromTheirFiles) {
  write_file(ws_ / "kept.md", "# Kept");
  sync();
  const std::string before = query_text("SELECT group_concat(relative_path) FROM articles");
  const std::string pages = query_text("PRAGMA page_count");
  // Sets the limit to the present size, so SQLite can fill the pages it has but gets no new ones.
  ASSERT_TRUE(conn().execute("PRAGMA max_page_count = " + pages));
  // The long titles add up to about 100 kB, far more than the room left in the existing pages, so
  // the rows cannot all be saved.
  for (int i = 0; i < 200; ++i) write_file(ws_ / ("new" + std::to_string(i) + ".md"), "# New " + std::string(500, 'x'));
  // The row of this file should go with the next sync. That it is still there afterwards shows
  // that the whole update was undone, the deletion included.
  fs::remove(ws_ / "kept.md");
  for (int round = 0; round < 2; ++round) {
    auto listed = sync();
    EXPECT_EQ(listed.size(), 200u);
    EXPECT_EQ(query_text("SELECT group_concat(relative_path) FROM articles"), before);
  }
  // One failed row is enough to give up saving for that listing; 200 articles do not bring 200
  // warnings.
  ASSERT_EQ(warnings(), 2u);  // one per listing
  EXPECT_EQ(log_->records()[0].message,
            "the article index cannot be saved (Path resolution failed: upsert article: database or disk is full); "
            "the articles are listed from their files");
  ASSERT_TRUE(conn().execute("PRAGMA max_page_count = 1073741823"));
  EXPECT_EQ(sync().size(), 200u);
  // With room again, the next sync catches up: the new rows are in and the one for kept.md is
  // gone, or there would be 201.
  EXPECT_EQ(count("articles"), 200);
}

// A row's id comes from the relative path alone, so both workspaces claim the same row for
// notes/a.md. The files may well have the same modification second, so the row's workspace must be
// compared too, or one workspace would show the other's title.
TEST_F(IndexTest, TwoWorkspacesSharingARelativePathTakeTheRowInTurn) {
  const fs::path other = dir_.path() / "other";
  write_file(ws_ / "notes" / "a.md", "# Mine");
  write_file(other / "notes" / "a.md", "# Theirs");
  write_file(other / "b.md", "# B");
  // In the second round each sync finds the shared row in the other workspace's hands and has to
  // take it back.
  for (int round = 0; round < 2; ++round) {
    auto mine = sync();
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].title, "Mine");
    auto theirs = WorkspaceIndex::sync(conn(), other);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->size(), 2u);
  }
}

TEST_F(IndexTest, AFailedSyncChangesNoRow) {
  for (int i = 0; i < 5; ++i) write_file(ws_ / ("a" + std::to_string(i) + ".md"), "x");
  write_file(ws_ / "kept.md", "# Kept");
  set_mtime(ws_ / "kept.md", 100);
  sync();
  fs::remove(ws_ / "kept.md");
  // New times make the sync rewrite these five rows, and they put the rewritten ones into the
  // range that the trigger below counts.
  for (int i = 0; i < 5; ++i) set_mtime(ws_ / ("a" + std::to_string(i) + ".md"), 9000 + i);
  const std::string before = query_text("SELECT group_concat(relative_path || mtime) FROM articles");
  // The first two inserts find 0 and 1 rewritten rows and pass. The third finds 2 and is aborted,
  // in the middle of the sync.
  ASSERT_TRUE(
      conn().execute("CREATE TRIGGER fail_third BEFORE INSERT ON articles "
                     "WHEN (SELECT count(*) FROM articles WHERE mtime BETWEEN 9000 AND 9999) >= 2 "
                     "BEGIN SELECT RAISE(ABORT, 'boom'); END"));
  // Two of the five rewritten rows go in before the third fails.
  auto failed = WorkspaceIndex::sync(conn(), ws_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Path resolution failed: upsert article: boom");
  // Path and time are compared together, so a row that was lost and a row that kept its new time
  // would both show.
  EXPECT_EQ(query_text("SELECT group_concat(relative_path || mtime) FROM articles"), before);
  // The connection is usable again: nothing is left of the transaction.
  ASSERT_TRUE(conn().execute("DROP TRIGGER fail_third"));
  EXPECT_EQ(sync().size(), 5u);
}

// Each message names the step that failed before the text from SQLite, so a log line tells which
// statement it was.
TEST_F(IndexTest, DatabaseFailuresCarryTheirStep) {
  ASSERT_TRUE(conn().execute("DROP TABLE articles"));
  EXPECT_EQ(WorkspaceIndex::sync(conn(), ws_).error().message(),
            "Path resolution failed: prepare select: no such table: articles");
  write_file(ws_ / "a.md", "x");
  EXPECT_EQ(WorkspaceIndex::update_article(conn(), ws_, "a.md").error().message(),
            "Path resolution failed: update article index: no such table: articles");
  EXPECT_EQ(WorkspaceIndex::delete_article(conn(), ws_, "a.md").error().message(),
            "Path resolution failed: delete article index: no such table: articles");
}

TEST_F(IndexTest, UpdateAndDeleteOneRow) {
  // A file that does not exist is no error for an update; it just leaves no row.
  EXPECT_TRUE(WorkspaceIndex::update_article(conn(), ws_, "missing.md"));
  EXPECT_EQ(count("articles"), 0);
  write_file(ws_ / "d" / "a.md", "# T");
  set_mtime(ws_ / "d" / "a.md", 42);
  ASSERT_TRUE(WorkspaceIndex::update_article(conn(), ws_, "d/a.md"));
  EXPECT_EQ(query_text("SELECT title || ' ' || mtime || ' ' || id FROM articles"),
            "T 42 " + article::article_id("d/a.md"));
  write_file(ws_ / "bad.md", "\xFF");
  // Unlike a sync, which logs an unreadable file and carries on, an update of a single article
  // returns the error to its caller.
  EXPECT_EQ(WorkspaceIndex::update_article(conn(), ws_, "bad.md").error().message(),
            "IO error: stream did not contain valid UTF-8");
  // The path is taken as given: backslashes do not match a row stored with "/".
  ASSERT_TRUE(WorkspaceIndex::delete_article(conn(), ws_, "d\\a.md"));
  EXPECT_EQ(count("articles"), 1);
  ASSERT_TRUE(WorkspaceIndex::delete_article(conn(), ws_, "d/a.md"));
  EXPECT_EQ(count("articles"), 0);
  // Deleting a row that is already gone succeeds, so callers need not check first.
  EXPECT_TRUE(WorkspaceIndex::delete_article(conn(), ws_, "d/a.md"));
}

TEST_F(IndexTest, ManyChangedFilesAreListedInTheOrderOfTheWalk) {
  // More files than are read at once, in several folders, a few of them unreadable.
  for (int i = 0; i < 600; ++i) {
    const fs::path file = ws_ / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".md");
    write_file(file, i % 97 == 0 ? "# Bad \xFF" : "# T" + std::to_string(i));
    // Equal times leave the order of the walk as the only order, so any mix-up from reading
    // several files at once would show.
    set_mtime(file, 1000);
  }
  std::vector<std::string> readable;
  std::vector<std::string> unreadable;
  ASSERT_TRUE(walk_markdown_files(ws_, [&](const MarkdownFile& f) -> AppResult<void> {
    // For "d3/f45.md" the search finds "/f", and stoi reads 45 from what follows. Numbers
    // divisible by 97 are the unreadable ones: 0, 97 and so on up to 582, seven files in all.
    const int i = std::stoi(std::string(f.relative.substr(f.relative.find("/f") + 2)));
    (i % 97 == 0 ? unreadable : readable).emplace_back(f.relative);
    return {};
  }));
  auto list = sync();
  EXPECT_EQ(paths_of(list), readable);
  for (const auto& meta : list) {
    // Cuts the number out of the name: "f45.md" has 6 characters, so 2 are taken from position 1.
    // A title that landed on another file's entry would not match.
    EXPECT_EQ(meta.title, "T" + meta.file_name.substr(1, meta.file_name.size() - 4)) << meta.relative_path;
  }
  std::vector<std::string> logged;
  // Copied before the last sync, which tries the unreadable files again and logs them once more.
  for (const auto& r : log_->records()) logged.push_back(r.message);
  ASSERT_EQ(logged.size(), unreadable.size());
  for (std::size_t i = 0; i < logged.size(); ++i) {
    // The warnings too must come in the order of the walk, whichever file was read first.
    EXPECT_TRUE(logged[i].starts_with("failed to read \"" + (ws_ / unreadable[i]).string() + "\"")) << logged[i];
  }
  EXPECT_EQ(paths_of(sync()), readable);  // listed from the rows
}

// Listings that keep their rows in memory from one to the next.
class CachedIndexTest : public IndexTest {
 protected:
  // The cached sync returns a pointer to a listing. The helper copies the articles out, so a test
  // can keep them and compare them with later ones.
  std::vector<ArticleMeta> cached_sync(const fs::path& workspace) {
    auto listed = WorkspaceIndex::sync(conn(), workspace, cache_);
    EXPECT_TRUE(listed) << listed.error().message();
    return listed ? **listed : std::vector<ArticleMeta>{};
  }
  std::vector<ArticleMeta> cached_sync() { return cached_sync(ws_); }

  // Belongs to the fixture, so it starts empty for each test and then serves each workspace that
  // the test lists.
  ListingCache cache_;
};

TEST_F(CachedIndexTest, ListsWhatTheTableHoldsAndSeesEveryChangeOfARow) {
  write_file(ws_ / "a.md", "---\ntags: [x, y]\nsummary: s\n---\n# A");
  write_file(ws_ / "sub" / "b.md", "# B");
  set_mtime(ws_ / "a.md", 100);
  set_mtime(ws_ / "sub" / "b.md", 200);
  const auto first = cached_sync();
  EXPECT_EQ(paths_of(first), (std::vector<std::string>{"sub/b.md", "a.md"}));
  EXPECT_EQ(cached_sync(), first);
  EXPECT_EQ(sync(), first);  // the table holds the same

  // a.md is the older of the two files and therefore second. Its time stays the same, so the file
  // is not read, and a new title can only come from the table.
  const auto title_of_a = [&] { return cached_sync().at(1).title; };
  // A row changed through this connection, then through another, as another process would.
  ASSERT_TRUE(conn().execute("UPDATE articles SET title = 'Mine' WHERE relative_path = 'a.md'"));
  EXPECT_EQ(title_of_a(), "Mine");
  // Opens the same database file a second time. The change made through it does not pass through
  // conn(), and the cache must notice it all the same.
  auto other = infra::db::DbConn::open_file(dir_.path() / "workspace-index.db", kOwnTables);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->connection().execute("UPDATE articles SET title = 'Theirs' WHERE relative_path = 'a.md'"));
  EXPECT_EQ(title_of_a(), "Theirs");
  // Reads the file again and so replaces the title set by hand with the one from the heading.
  ASSERT_TRUE(WorkspaceIndex::update_article(conn(), ws_, "a.md"));
  EXPECT_EQ(title_of_a(), "A");

  // Another workspace in between, then files added, changed and removed.
  const fs::path elsewhere = dir_.path() / "elsewhere";
  write_file(elsewhere / "e.md", "# Elsewhere");
  // The cache has now served another workspace last. The next listing of ws_ must not mix in those
  // articles or take them for its own.
  EXPECT_EQ(paths_of(cached_sync(elsewhere)), std::vector<std::string>{"e.md"});
  write_file(ws_ / "c.md", "# C");
  set_mtime(ws_ / "c.md", 300);
  write_file(ws_ / "a.md", "# A again");
  set_mtime(ws_ / "a.md", 400);
  fs::remove(ws_ / "sub" / "b.md");
  const auto changed = cached_sync();
  EXPECT_EQ(paths_of(changed), (std::vector<std::string>{"a.md", "c.md"}));
  EXPECT_EQ(changed[0].title, "A again");
  EXPECT_EQ(cached_sync(), changed);
  EXPECT_EQ(sync(), changed);
  EXPECT_EQ(count("articles"), 3);  // elsewhere's row too
}

TEST_F(CachedIndexTest, HandsOutTheLastListingAgainOnlyWhileNothingChanged) {
  write_file(ws_ / "a.md", "# A");
  write_file(ws_ / "b.md", "# B");
  set_mtime(ws_ / "a.md", 100);
  set_mtime(ws_ / "b.md", 100);
  // Calls sync directly, because cached_sync copies the articles and the test needs to compare the
  // pointers themselves.
  auto first = WorkspaceIndex::sync(conn(), ws_, cache_);
  auto again = WorkspaceIndex::sync(conn(), ws_, cache_);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->get(), again->get());  // the same articles, not a copy
  EXPECT_EQ((*first)->size(), 2u);

  // A file of the listing that becomes a link out of the workspace, with the same
  // modification time: no row is read or removed, yet the article goes.
  test_support::TempDir outside;
  write_file(outside.path() / "a.md", "# Outside");
  // The target gets the same time as the file it replaces, so comparing times shows no change;
  // only the check of where the link leads can drop the article.
  set_mtime(outside.path() / "a.md", 100);
  fs::remove(ws_ / "a.md");
  fs::create_symlink(outside.path() / "a.md", ws_ / "a.md");
  EXPECT_EQ(paths_of(cached_sync()), std::vector<std::string>{"b.md"});
  EXPECT_EQ((*first)->size(), 2u);  // what was handed out before stays as it was
}

}  // namespace
}  // namespace postwren::workspace::index
