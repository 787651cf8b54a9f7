#include "infra/recovery.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/fs.hpp"
#include "test_support/files.hpp"
#include "test_support/special_files.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::infra::recovery {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

CopyMeta meta_of(std::string workspace, std::string relative_path,
                 std::optional<base::json::Value> read_from = std::nullopt) {
  return CopyMeta{.workspace = std::move(workspace),
                  .relative_path = std::move(relative_path),
                  .fields = {{"title", "Kept"}, {"tags", "a, b"}},
                  .read_from = std::move(read_from)};
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::ranges::sort(out);
  return out;
}

class Recovery : public ::testing::Test {
 protected:
  std::vector<CopyMeta> listed() { return listed(store_); }
  static std::vector<CopyMeta> listed(RecoveryStore& store) {
    auto copies = store.list();
    EXPECT_TRUE(copies) << copies.error().message();
    return copies.value_or(std::vector<CopyMeta>{});
  }
  std::string body(const CopyName& name) { return body(store_, name); }
  static std::string body(RecoveryStore&& store, const CopyName& name) { return body(store, name); }
  static std::string body(RecoveryStore& store, const CopyName& name) {
    auto copy = store.read(name);
    EXPECT_TRUE(copy) << copy.error().message();
    if (!copy || !*copy) return "(none)";
    return (*copy)->body;
  }
  Kept kept(CopyMeta meta, std::string_view text) {
    auto done = store_.keep(std::move(meta), text);
    EXPECT_TRUE(done) << done.error().message();
    return done.value_or(Kept{});
  }
  // The changes kept, or the refusal.
  std::expected<Kept, ChangesRefused> changed(CopyMeta meta, std::uint64_t base, std::vector<TextChange> changes) {
    auto done = store_.keep_changes(std::move(meta), base, changes);
    EXPECT_TRUE(done) << done.error().message();
    return done.value_or(std::unexpected(ChangesRefused::OutOfStep));
  }
  fs::path meta_file(const CopyName& name) const {
    return store_.folder() / files::meta_name(files::id_of(name.workspace, name.relative_path));
  }

  test_support::TempDir dir_;
  RecoveryStore store_{dir_.path() / "recovery"};
  const CopyName a_{"/w", "notes/a.md"};
};

TEST_F(Recovery, AKeptCopyComesBackWholeInPrivateFilesThatTheNextCopyReplaces) {
  const base::json::Value read_from = {{"modified", "2026-01-01T00:00:00+00:00"}, {"size", 42}};
  const Kept first = kept(meta_of("/w", "notes/a.md", read_from), "Body\n\"quoted\" 中文");
  EXPECT_TRUE(base::timestamp::parse_rfc3339(first.meta.kept_at));
  EXPECT_TRUE(first.evicted.empty());
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0], first.meta);
  EXPECT_EQ(listed()[0].read_from, read_from);
  EXPECT_EQ(body(a_), "Body\n\"quoted\" 中文");
  EXPECT_EQ(mode_of(store_.folder()), 0700u);
  for (const auto& name : names_in(store_.folder())) EXPECT_EQ(mode_of(store_.folder() / name), 0600u) << name;

  // The next copy of the article takes the place of the first; nothing of it is left.
  const Kept second = kept(meta_of("/w", "notes/a.md"), "Body, typed on");
  EXPECT_GT(second.meta.revision, first.meta.revision);
  EXPECT_EQ(body(a_), "Body, typed on");
  EXPECT_FALSE(listed()[0].read_from);
  EXPECT_EQ(names_in(store_.folder()).size(), 2u);  // its meta and its body
}

TEST_F(Recovery, ChangesBuildOnTheRevisionTheyNameCountedAsTheEditorCountsThem) {
  const Kept first = kept(meta_of("/w", "notes/a.md"), "é 中文 😀 end");
  // Positions in UTF-16 units: "é" is one, each of 中文 one, 😀 two.
  auto second = changed(meta_of("/w", "notes/a.md"), first.meta.revision,
                        {{0, 1, "e"}, {2, 4, "Chinese"}, {5, 7, "smile"}, {11, 11, "!"}});
  ASSERT_TRUE(second);
  EXPECT_EQ(body(a_), "e Chinese smile end!");
  EXPECT_EQ(second->meta.body_bytes, std::string("e Chinese smile end!").size());

  // Fields alone: a new revision with the same body.
  CopyMeta retitled = meta_of("/w", "notes/a.md");
  retitled.fields["title"] = "New title";
  auto third = changed(retitled, second->meta.revision, {});
  ASSERT_TRUE(third);
  EXPECT_EQ(listed()[0].fields.at("title"), "New title");
  EXPECT_EQ(body(a_), "e Chinese smile end!");

  // What does not build on the copy kept is refused, and changes nothing.
  const std::pair<std::string, std::pair<std::uint64_t, std::vector<TextChange>>> out_of_step[] = {
      {"an older revision", {second->meta.revision, {{0, 0, "x"}}}},
      {"a revision never kept", {third->meta.revision + 1, {{0, 0, "x"}}}},
      {"past the end", {third->meta.revision, {{0, 99, "x"}}}},
      {"backwards", {third->meta.revision, {{5, 6, "x"}, {1, 2, "y"}}}},
      {"a reversed range", {third->meta.revision, {{4, 2, "x"}}}},
  };
  for (const auto& [what, request] : out_of_step) {
    EXPECT_EQ(changed(meta_of("/w", "notes/a.md"), request.first, request.second),
              std::unexpected(ChangesRefused::OutOfStep))
        << what;
  }
  const CopyName b{"/w", "b.md"};
  EXPECT_EQ(changed(meta_of("/w", "b.md"), third->meta.revision, {}), std::unexpected(ChangesRefused::OutOfStep))
      << "a copy that is not there";
  EXPECT_EQ(body(a_), "e Chinese smile end!");

  // Between the two units of a character written as a pair in UTF-16.
  const Kept paired = kept(meta_of("/w", "b.md"), "a😀b");
  EXPECT_EQ(changed(meta_of("/w", "b.md"), paired.meta.revision, {{2, 2, "x"}}),
            std::unexpected(ChangesRefused::OutOfStep));
  EXPECT_EQ(body(b), "a😀b");
}

TEST_F(Recovery, AStoreStartedAgainReadsItsCopiesBackAndBuildsOnThem) {
  const Kept first = kept(meta_of("/w", "notes/a.md"), std::string(1000, 'x'));
  auto second = changed(meta_of("/w", "notes/a.md"), first.meta.revision, {{1000, 1000, " typed"}});
  ASSERT_TRUE(second);

  RecoveryStore again(store_.folder());
  ASSERT_EQ(listed(again).size(), 1u);
  EXPECT_EQ(listed(again)[0], second->meta);
  auto third = again.keep_changes(meta_of("/w", "notes/a.md"), second->meta.revision, {{0, 1, "y"}});
  ASSERT_TRUE(third && *third);
  EXPECT_GT((*third)->meta.revision, second->meta.revision);
  EXPECT_EQ(body(again, a_), "y" + std::string(999, 'x') + " typed");
}

// A keep that did not finish (a kill while its record went in) leaves bytes past the
// copy's journal: they are no part of it, and the next keep writes over them.
TEST_F(Recovery, AJournalRecordThatDidNotFinishIsNoPartOfTheCopy) {
  const Kept first = kept(meta_of("/w", "notes/a.md"), "first");
  auto second = changed(meta_of("/w", "notes/a.md"), first.meta.revision, {{5, 5, " second"}});
  ASSERT_TRUE(second);
  const auto journal = store_.folder() / files::journal_name(files::id_of("/w", "notes/a.md"), second->meta.generation);
  ASSERT_TRUE(fs::exists(journal));
  {
    std::ofstream torn(journal, std::ios::binary | std::ios::app);
    torn << std::string("\x07\x00\x00\x00 half a record", 19);
  }
  RecoveryStore again(store_.folder());
  EXPECT_EQ(body(again, a_), "first second");
  auto third = again.keep_changes(meta_of("/w", "notes/a.md"), second->meta.revision, {{0, 0, ">"}});
  ASSERT_TRUE(third && *third);
  EXPECT_EQ(body(RecoveryStore(store_.folder()), a_), ">first second");
}

TEST_F(Recovery, AJournalThatOutgrowsItsBodyIsFoldedIntoANewOne) {
  Kept last = kept(meta_of("/w", "notes/a.md"), "start");
  const std::uint64_t first_generation = last.meta.generation;
  std::string expected = "start";
  const std::string piece(64 << 10, 'p');
  for (int i = 0; i < 8; ++i) {
    auto next = changed(meta_of("/w", "notes/a.md"), last.meta.revision, {{expected.size(), expected.size(), piece}});
    ASSERT_TRUE(next);
    expected += piece;
    last = *next;
  }
  EXPECT_NE(last.meta.generation, first_generation);
  EXPECT_LT(last.meta.journal_bytes, std::uint64_t{256} << 10);
  EXPECT_EQ(body(RecoveryStore(store_.folder()), a_), expected);
  // Only the files of the newest generation are left.
  EXPECT_LE(names_in(store_.folder()).size(), 3u);
}

TEST_F(Recovery, CopiesComeNewestFirstAndAreDiscardedAndMovedWhole) {
  const Kept a = kept(meta_of("/w", "notes/a.md"), "first");
  kept(meta_of("/w", "b.md"), "second");
  kept(meta_of("/elsewhere", "a.md"), "elsewhere");
  std::vector<std::string> order;
  for (const auto& c : listed()) order.push_back(c.workspace + ":" + c.relative_path);
  EXPECT_EQ(order, (std::vector<std::string>{"/elsewhere:a.md", "/w:b.md", "/w:notes/a.md"}));

  ASSERT_TRUE(store_.discard({"/w", "b.md"}));
  ASSERT_TRUE(store_.discard({"/w", "b.md"}));  // gone already: no error
  EXPECT_EQ(listed().size(), 2u);

  // A move keeps the revision, so that the editor's next changes build on it.
  const CopyName renamed{"/w", "renamed/a.md"};
  ASSERT_TRUE(store_.move(a_, renamed));
  EXPECT_EQ(body(a_), "(none)");
  EXPECT_EQ(body(renamed), "first");
  auto typed = changed(meta_of("/w", "renamed/a.md"), a.meta.revision, {{5, 5, " typed"}});
  ASSERT_TRUE(typed);
  EXPECT_EQ(body(renamed), "first typed");
  // Onto another copy, it takes that one's place; nothing of either is left behind.
  ASSERT_TRUE(store_.move(renamed, {"/elsewhere", "a.md"}));
  EXPECT_EQ(body({"/elsewhere", "a.md"}), "first typed");
  EXPECT_EQ(listed().size(), 1u);
  EXPECT_EQ(body(RecoveryStore(store_.folder()), {"/elsewhere", "a.md"}), "first typed");
  EXPECT_LE(names_in(store_.folder()).size(), 3u);
  ASSERT_TRUE(store_.move({"/w", "never kept.md"}, {"/w", "x.md"}));
  EXPECT_EQ(listed().size(), 1u);
}

TEST_F(Recovery, PastItsBoundsTheStoreRemovesTheOldestCopiesAndSaysWhich) {
  // Room for three small copies, or for the large one below alone.
  RecoveryStore bounded(dir_.path() / "bounded", Bounds{.copies = 3, .bytes = 8'250, .body_bytes = 8'000});
  std::vector<CopyName> evicted;
  for (int i = 0; i < 5; ++i) {
    auto done = bounded.keep(meta_of("/w", std::to_string(i) + ".md"), "text " + std::to_string(i));
    ASSERT_TRUE(done);
    evicted.insert(evicted.end(), done->evicted.begin(), done->evicted.end());
  }
  EXPECT_EQ(evicted, (std::vector<CopyName>{{"/w", "0.md"}, {"/w", "1.md"}}));
  ASSERT_EQ(listed(bounded).size(), 3u);
  EXPECT_EQ(listed(bounded)[0].relative_path, "4.md");

  // The newest text is never the one removed, however large it is.
  auto large = bounded.keep(meta_of("/w", "large.md"), std::string(7'900, 'L'));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->evicted.size(), 3u);
  EXPECT_EQ(body(bounded, {"/w", "large.md"}), std::string(7'900, 'L'));
  // A body above its own bound is refused before anything is written.
  EXPECT_FALSE(bounded.keep(meta_of("/w", "huge.md"), std::string(8'001, 'H')));
  auto grown = bounded.keep_changes(meta_of("/w", "large.md"), large->meta.revision, {{0, 0, std::string(200, 'G')}});
  ASSERT_TRUE(grown);
  EXPECT_EQ(*grown, std::unexpected(ChangesRefused::TooLarge));
  EXPECT_EQ(body(bounded, {"/w", "large.md"}), std::string(7'900, 'L'));
}

// Listing reads the copies' meta files only: a body that would hold a reader (a FIFO
// in its place) does not hold the list, and is refused when the copy is read.
TEST_F(Recovery, ListingReadsNoBody) {
  const Kept a = kept(meta_of("/w", "notes/a.md"), "text");
  const auto body_file = store_.folder() / files::body_name(files::id_of("/w", "notes/a.md"), a.meta.generation);
  fs::remove(body_file);
  ASSERT_EQ(::mkfifo(body_file.c_str(), 0600), 0);
  RecoveryStore again(store_.folder());
  ASSERT_EQ(listed(again).size(), 1u);
  EXPECT_FALSE(again.read(a_));
}

// What holds no copy of its own is skipped, and left where it is: a damaged file may
// still hold text that a person can read.
TEST_F(Recovery, FilesThatHoldNoCopyOfTheirOwnAreSkippedAndKept) {
  kept(meta_of("/w", "notes/a.md"), "good");
  const std::string good = read_file(meta_file(a_));
  const std::pair<std::string, fs::path> strays[] = {
      {"a damaged meta", store_.folder() / files::meta_name(std::string(64, '0'))},
      {"a copy under another article's name", meta_file({"/w", "b.md"})},
      {"a temporary file", store_.folder() / base::fs::temporary_name_for(files::meta_name(std::string(64, '1')))},
      {"another kind of file", store_.folder() / "notes.txt"},
  };
  write_file(strays[0].second, good.substr(0, good.size() / 2));
  write_file(strays[1].second, good);
  write_file(strays[2].second, good);
  write_file(strays[3].second, good);
  fs::create_directory(store_.folder() / files::meta_name(std::string(64, '2')));
  RecoveryStore again(store_.folder());
  const auto copies = listed(again);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(body(again, a_), "good");
  for (const auto& [what, path] : strays) EXPECT_TRUE(fs::exists(path)) << what;
}

// The store reads and writes its own files in its own folder only: it follows no link.
TEST_F(Recovery, LinksPlantedInTheFolderAreNotFollowed) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  ASSERT_EQ(::chmod(outside.c_str(), 0755), 0);
  // A link in a copy's place that leads to another copy's meta outside.
  RecoveryStore elsewhere(outside / "store");
  ASSERT_TRUE(elsewhere.keep(meta_of("/w", "notes/a.md"), "not ours"));
  fs::create_directories(store_.folder());
  fs::create_symlink(outside / "store" / files::meta_name(files::id_of("/w", "notes/a.md")), meta_file(a_));
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(body(a_), "(none)");

  // The folder itself a link: it is replaced by a folder of the store's own, and the
  // folder it led to is left as it was.
  fs::remove_all(store_.folder());
  fs::create_directory_symlink(outside, store_.folder());
  RecoveryStore linked(store_.folder());
  ASSERT_TRUE(linked.keep(meta_of("/w", "notes/a.md"), "ours"));
  EXPECT_FALSE(fs::is_symlink(store_.folder()));
  EXPECT_EQ(mode_of(outside), 0755u);
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"store"});
  EXPECT_EQ(body(linked, a_), "ours");
}

TEST_F(Recovery, AFolderMadeWithWiderRightsIsNarrowedWhenTheStoreIsReadied) {
  fs::create_directories(store_.folder());
  ASSERT_EQ(::chmod(store_.folder().c_str(), 0755), 0);
  ASSERT_TRUE(store_.prepare());
  EXPECT_EQ(mode_of(store_.folder()), 0700u);
  // No folder yet: nothing is made, and nothing is listed.
  RecoveryStore none(dir_.path() / "none");
  ASSERT_TRUE(none.prepare());
  EXPECT_FALSE(fs::exists(none.folder()));
  EXPECT_TRUE(listed(none).empty());
  EXPECT_TRUE(none.discard(a_));
}

TEST_F(Recovery, AFolderThatCannotBeMadeFailsTheKeep) {
  write_file(store_.folder(), "a file where the folder goes");
  auto done = store_.keep(meta_of("/w", "a.md"), "text");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), AppError::Kind::Io);
  EXPECT_FALSE(store_.list());
}

// Copies kept by earlier versions (one JSON file each) are taken in when the store is
// readied, with the time they were kept; a damaged one stays where it is.
TEST_F(Recovery, CopiesOfEarlierVersionsAreTakenIn) {
  const std::string id = files::id_of("/w", "notes/a.md");
  const nlohmann::ordered_json earlier = {{"workspace", "/w"},          {"relativePath", "notes/a.md"},
                                          {"fields", {{"title", "T"}}}, {"body", "kept long ago"},
                                          {"readFrom", nullptr},        {"keptAt", "2026-01-02T03:04:05Z"}};
  write_file(store_.folder() / (id + ".json"), earlier.dump());
  const auto damaged = store_.folder() / (std::string(64, 'd') + ".json");
  write_file(damaged, "{\"workspace\":");
  ASSERT_TRUE(store_.prepare());
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0].kept_at, "2026-01-02T03:04:05Z");
  EXPECT_EQ(listed()[0].fields.at("title"), "T");
  EXPECT_EQ(body(a_), "kept long ago");
  EXPECT_FALSE(fs::exists(store_.folder() / (id + ".json")));
  EXPECT_TRUE(fs::exists(damaged));
}

}  // namespace
}  // namespace postwren::infra::recovery
