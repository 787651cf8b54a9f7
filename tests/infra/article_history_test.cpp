/*
 * Checks the stored versions of articles, kept as rows of article_history under their exact
 * relative path. Saving with pruning adds a version unless the text equals the newest one of that
 * path, then trims the path to its newest fifty. Listing returns versions newest first, and
 * renaming or deleting acts on the rows of one path. The tests work on the fixture's connection,
 * through which they also insert rows, add a trigger or drop the table to provoke failures.
 */
#include "infra/article_history.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"
#include "test_support/database_fixture.hpp"

namespace postwren::infra::article_history {
namespace {

using ArticleHistory = test_support::DatabaseTest;

// Keeps the order of the records, so one comparison checks both the texts and their sequence.
std::vector<std::string> contents(const std::vector<ArticleHistoryRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.content);
  return out;
}

TEST_F(ArticleHistory, SavingTheNewestTextAgainKeepsTheRecord) {
  auto first = save_and_prune(conn(), "a.md", "A");
  ASSERT_TRUE(first) << first.error().message();
  // The fixed 4 and the [89ab] digit are the version and variant marks of a random UUID.
  EXPECT_TRUE(
      std::regex_match(first->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // The fraction may be absent or have 3, 6 or 9 digits, and the offset is written as +00:00, not
  // Z.
  EXPECT_TRUE(std::regex_match(first->created_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << first->created_at;
  EXPECT_EQ(first->relative_path, "a.md");
  EXPECT_FALSE(first->created_by);
  auto again = save_and_prune(conn(), "a.md", "A");
  // The whole record is compared, so the id and the time must be the stored ones, not fresh ones
  // with the same text.
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(count("article_history"), 1);

  ASSERT_TRUE(save_and_prune(conn(), "a.md", "B"));
  ASSERT_TRUE(save_and_prune(conn(), "a.md", "A"));  // equal to an older version only: a new row
  ASSERT_TRUE(save_and_prune(conn(), "a.md", ""));   // an empty text is a version too
  ASSERT_TRUE(save_and_prune(conn(), "a.md", ""));
  // Six saves, A A B A and two empty texts, leave four rows, because two of them repeated the
  // newest text.
  EXPECT_EQ(contents(*list(conn(), "a.md", kVersionsKept)), (std::vector<std::string>{"", "A", "B", "A"}));
  EXPECT_TRUE(list(conn(), "other.md", kVersionsKept)->empty());
}

TEST_F(ArticleHistory, OnlyTheNewestFiftyOfEachPathRemain) {
  for (int i = 0; i < 51; ++i) ASSERT_TRUE(save_and_prune(conn(), "a.md", "v" + std::to_string(i)));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(save_and_prune(conn(), "b.md", "w" + std::to_string(i)));
  auto a = list(conn(), "a.md", 1000);
  // The limit of 1000 cannot be what stops at 50, so the rows are really gone. Of v0 to v50 only
  // v0 was dropped.
  ASSERT_EQ(a->size(), 50u);
  EXPECT_EQ(a->front().content, "v50");
  EXPECT_EQ(a->back().content, "v1");
  EXPECT_EQ(list(conn(), "b.md", 1000)->size(), 3u);
  EXPECT_EQ(list(conn(), "a.md", 2)->size(), 2u);
}

TEST_F(ArticleHistory, RenamingAndDeletingFollowTheArticle) {
  ASSERT_TRUE(save(conn(), "old.md", "o1", std::nullopt));
  ASSERT_TRUE(save(conn(), "old.md", "o2", std::nullopt));
  ASSERT_TRUE(save(conn(), "new.md", "n1", std::nullopt));
  ASSERT_TRUE(save(conn(), "old\\x.md", "slash", std::nullopt));
  ASSERT_TRUE(rename_path(conn(), "old.md", "new.md"));
  // Renaming onto a path that has versions merges both histories. Order follows the time of
  // saving, so n1, saved last, stays ahead of the moved o2 and o1.
  EXPECT_EQ(contents(*list(conn(), "new.md", 50)), (std::vector<std::string>{"n1", "o2", "o1"}));
  EXPECT_TRUE(list(conn(), "old.md", 50)->empty());
  ASSERT_TRUE(prune(conn(), "new.md", 2));
  EXPECT_EQ(contents(*list(conn(), "new.md", 50)), (std::vector<std::string>{"n1", "o2"}));
  // Renaming a path without versions changes no row and still succeeds.
  ASSERT_TRUE(rename_path(conn(), "nothing.md", "x.md"));
  ASSERT_TRUE(delete_by_path(conn(), "new.md"));
  EXPECT_EQ(count("article_history"), 1);  // keys are exact: the backslash spelling stays
}

TEST_F(ArticleHistory, RestoringAndDeletingById) {
  auto saved = save(conn(), "a.md", "text", std::nullopt);
  auto got = get_by_id(conn(), saved->id);
  // The outer result tells whether the query worked, the inner optional whether a row was found.
  // An unknown id is therefore a success holding nothing.
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, *saved);
  EXPECT_FALSE(*get_by_id(conn(), "no-such-id"));
  EXPECT_TRUE(delete_by_id(conn(), "no-such-id"));
  ASSERT_TRUE(delete_by_id(conn(), saved->id));
  EXPECT_FALSE(*get_by_id(conn(), saved->id));
}

TEST_F(ArticleHistory, JsonFormIsSnakeCaseWithCreatorOnlyWhenPresent) {
  ArticleHistoryRecord r{"id1", "a.md", "c", "2024-01-01T00:00:00+00:00", std::nullopt};
  // An absent creator leaves its key out altogether instead of writing null.
  EXPECT_EQ(*base::json::write_compact(to_value(r)),
            R"({"id":"id1","relative_path":"a.md","content":"c","created_at":"2024-01-01T00:00:00+00:00"})");
  ASSERT_TRUE(conn().execute(
      "INSERT INTO article_history VALUES ('x', 'b.md', 'c', '2024-01-01T00:00:00+00:00', 'another tool')"));
  auto listed = list(conn(), "b.md", 50);
  EXPECT_EQ(*base::json::write_compact(base::json::json_of(*listed)),
            R"([{"id":"x","relative_path":"b.md","content":"c","created_at":"2024-01-01T00:00:00+00:00",)"
            R"("created_by":"another tool"}])");
}

TEST_F(ArticleHistory, DatabaseFailuresCarryTheirStep) {
  ASSERT_TRUE(conn().execute(
      "CREATE TRIGGER no_insert BEFORE INSERT ON article_history BEGIN SELECT RAISE(ABORT, 'full'); END"));
  // The trigger blocks only inserts, so saving gets through its read and fails at the insert. The
  // trigger's own text follows the name of the step.
  EXPECT_EQ(save(conn(), "a.md", "x", std::nullopt).error().message(),
            "Path resolution failed: insert article history: full");
  ASSERT_TRUE(conn().execute("DROP TABLE article_history"));
  const std::string missing = "no such table: article_history";
  EXPECT_EQ(list(conn(), "a.md", 1).error().message(),
            "Path resolution failed: prepare list article history: " + missing);
  // Saving looks up existing versions before it inserts, so without the table it fails with the
  // message of the list step.
  EXPECT_EQ(save(conn(), "a.md", "x", std::nullopt).error().message(),
            "Path resolution failed: prepare list article history: " + missing);
  EXPECT_EQ(prune(conn(), "a.md", 1).error().message(), "Path resolution failed: prune article history: " + missing);
  EXPECT_EQ(delete_by_id(conn(), "x").error().message(), "Path resolution failed: delete article history: " + missing);
  EXPECT_EQ(get_by_id(conn(), "x").error().message(),
            "Path resolution failed: prepare get article history: " + missing);
  EXPECT_EQ(rename_path(conn(), "a", "b").error().message(),
            "Path resolution failed: rename article history path: " + missing);
  EXPECT_EQ(delete_by_path(conn(), "a").error().message(),
            "Path resolution failed: delete article history by path: " + missing);
}

}  // namespace
}  // namespace postwren::infra::article_history
