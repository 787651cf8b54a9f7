/*
 * Exercises a publish history kept as one JSON record per line in history.jsonl: appending,
 * listing newest first, clearing, and deriving a run's overall status. Records built here go
 * through append and come back through list, while damaged files are written by hand to see what
 * listing tolerates. A bad record costs only its own line, but a file that cannot be read as text
 * makes the whole listing fail. The fixture gives the tests a temporary folder as the history's
 * home.
 */
#include "infra/publish_history.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/json/text_writer.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::infra::publish_history {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// The title holds quotes, a line break and Chinese text because a raw line break would split the
// record over two lines of the file. The overall status is derived from the results, so a record
// without results is a "success".
SyncHistoryRecord record(std::string id, std::vector<PlatformSyncResult> results = {}) {
  SyncHistoryRecord r;
  r.id = std::move(id);
  r.started_at = {1714557600, 0};
  r.finished_at = base::timestamp::Timestamp{1714557601, 250000000};
  r.article_title = "Title \"q\"\n中文";
  r.platforms = {"zhihu", "cms:1"};
  r.results = std::move(results);
  r.overall_status = overall_status(r.results);
  return r;
}

// The exact bytes expected for record "r1": key order is fixed, absent optionals are written as
// null, and the 250000000 nanoseconds of the finish time become ".250". Inside the raw string, \n
// is a backslash and a letter, as it must be in the file.
const char* kLine =
    R"({"id":"r1","startedAt":"2024-05-01T10:00:00Z","finishedAt":"2024-05-01T10:00:01.250Z",)"
    R"("articleTitle":"Title \"q\"\n中文","articleFileName":null,"platforms":["zhihu","cms:1"],)"
    R"("results":[{"platform":"zhihu","success":true,"postId":"p","postUrl":null,"error":null,"message":null}],)"
    R"("overallStatus":"success"})";

class History : public ::testing::Test {
 protected:
  // A failed listing is reported as a test failure and then treated as empty, so the caller's
  // comparison still runs.
  std::vector<std::string> ids(std::size_t limit = 100) {
    auto listed = list(dir_.path(), limit);
    EXPECT_TRUE(listed) << listed.error().message();
    std::vector<std::string> out;
    for (const auto& r : listed.value_or(std::vector<SyncHistoryRecord>{})) out.push_back(r.id);
    return out;
  }
  fs::path file() const { return dir_.path() / "history.jsonl"; }

  test_support::TempDir dir_;
};

TEST_F(History, AppendWritesOneCompactLinePerRun) {
  PlatformSyncResult ok{"zhihu", true, "p", std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(append(dir_.path(), record("r1", {ok})));
  EXPECT_EQ(read_file(file()), std::string(kLine) + "\n");
  ASSERT_TRUE(append(dir_.path(), record("r2")));
  EXPECT_EQ(ids(), (std::vector<std::string>{"r2", "r1"}));
  auto back = list(dir_.path(), 100);
  // The list is newest first, so the last entry is the older "r1"; it must survive the round trip
  // with its fraction of a second.
  EXPECT_EQ(back->back(), record("r1", {ok}));
  // The folder is created when missing.
  ASSERT_TRUE(append(dir_.path() / "new" / "data", record("r3")));
  EXPECT_TRUE(fs::exists(dir_.path() / "new" / "data" / "history.jsonl"));
}

TEST_F(History, OverallStatus) {
  PlatformSyncResult ok{"a", true, {}, {}, {}, {}};
  PlatformSyncResult bad{"b", false, {}, {}, "e", {}};
  EXPECT_EQ(overall_status({}), "success");
  EXPECT_EQ(overall_status({ok, ok}), "success");
  EXPECT_EQ(overall_status({ok, bad}), "partial");
  EXPECT_EQ(overall_status({bad}), "failed");
}

TEST_F(History, ListingSkipsDamagedAndBlankLines) {
  EXPECT_TRUE(ids().empty());  // no file
  // Leaves out finishedAt and articleFileName and adds an unknown key, none of which may cost the
  // record its place. The "%" is replaced by the id.
  const std::string minimal =
      R"({"id":"%","startedAt":"2024-05-01T18:00:00+08:00","articleTitle":"t","platforms":[],"results":[],)"
      R"("overallStatus":"failed","unknown":1})";
  auto line = [&](const std::string& id) {
    std::string l = minimal;
    l.replace(l.find('%'), 1, id);
    return l;
  };
  write_file(
      file(),
      line("a") + "\r\n" + "\n   \n" + R"({"id":"broken",)" + "\n" +
          R"({"id":"noplatforms","startedAt":"2024-05-01T00:00:00Z","articleTitle":"t","results":[],"overallStatus":"x"})" +
          "\n" + R"({"id":"d","id":"d","startedAt":"2024-05-01T00:00:00Z"})" + "\n" +
          R"({"id":"baddate","startedAt":"yesterday","articleTitle":"t","platforms":[],"results":[],"overallStatus":"x"})" +
          "\n" + line("b") + "\n" + R"(["arr","2024-05-01T00:00:00Z",null,"t",null,[],[],"success"])" + "\n" +
          line("c"));
  // Kept are "a" despite its CRLF ending, "b", the record in array form, and "c" without a final
  // line break. Broken JSON, a missing platforms field, a repeated id key and an unreadable date
  // each drop their line.
  EXPECT_EQ(ids(), (std::vector<std::string>{"c", "arr", "b", "a"}));
  // The limit counts from the newest record that could be read.
  EXPECT_EQ(ids(2), (std::vector<std::string>{"c", "arr"}));
  EXPECT_TRUE(ids(0).empty());
  auto first = list(dir_.path(), 100)->back();
  EXPECT_FALSE(first.finished_at);
  EXPECT_FALSE(first.article_file_name);
  // Any offset reads back in UTC and goes out with "Z".
  EXPECT_EQ(*base::json::write_compact(to_value(first)["startedAt"]), "\"2024-05-01T10:00:00Z\"");
}

TEST_F(History, ReadAndClearFailures) {
  // Invalid UTF-8 fails the whole listing, even though the first line is a good record; clearing
  // still works because it need not understand the content.
  write_file(file(), std::string(kLine) + "\n\xFF\n");
  EXPECT_EQ(list(dir_.path(), 10).error().message(), "IO error: stream did not contain valid UTF-8");
  ASSERT_TRUE(clear(dir_.path()));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(clear(dir_.path()));       // nothing to clear
  fs::create_directories(file() / "x");  // a folder where the file should be
  EXPECT_EQ(list(dir_.path(), 10).error().message(), "IO error: Is a directory");
  EXPECT_EQ(clear(dir_.path()).error().message(), "IO error: Is a directory");
  EXPECT_EQ(append(dir_.path(), record("r")).error().message(), "IO error: Is a directory");
  // A FIFO in the file's place is refused at once by both, not waited on.
  fs::remove_all(file());
  // mkfifo fails on an existing path, so the folder had to be removed first. A plain blocking open
  // of a FIFO would wait for its other end.
  ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
  EXPECT_EQ(list(dir_.path(), 10).error().message(), "IO error: not a regular file");
  EXPECT_EQ(append(dir_.path(), record("r")).error().message(), "IO error: not a regular file");
}

}  // namespace
}  // namespace postwren::infra::publish_history
