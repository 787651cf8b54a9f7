/*
 * Checks the audit log, a table of events in a database file of its own. Recording fills in an id,
 * a time and, where none is given, the client version, and returns the event as stored. Listing
 * returns one page, newest first, by limit and offset, and fails as a whole if a row of that page
 * cannot be read. Tests that need chosen times or unreadable values insert rows with SQL instead
 * of recording them. The last two tests cover the JSON of events and of the page query.
 */
#include "infra/audit.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::infra::audit {
namespace {

class AuditTest : public ::testing::Test {
 protected:
  // The audit log needs no table of the folders above.
  AuditTest() : db_(std::move(*db::DbConn::open_file(dir_.path() / "workspace-index.db", {}))) {}

  sqlite::Connection& conn() { return db_.connection(); }

  // A row with a chosen time, as an earlier run would have left it.
  void insert_at(const std::string& id, const std::string& occurred_at) {
    // The columns are not named, so the nine values must follow the table's order: id and time
    // first, client version last.
    auto stmt = conn().prepare(
        "INSERT INTO audit_events VALUES (?1, ?2, 'user', 'update', 'settings', NULL, 'success', NULL, '1.0.0')");
    ASSERT_TRUE(stmt);
    stmt->bind(1, std::string_view(id)).bind(2, std::string_view(occurred_at));
    ASSERT_TRUE(stmt->run());
  }

  std::vector<std::string> ids(std::uint64_t limit, std::uint64_t offset) {
    std::vector<std::string> out;
    auto events = list(db_, limit, offset);
    // A failed query is reported here and then yields an empty vector. A test that expects an
    // empty page therefore cannot pass because of an error.
    EXPECT_TRUE(events) << events.error().message();
    if (events) {
      for (const auto& e : *events) out.push_back(e.id);
    }
    return out;
  }

  // The database is opened inside this folder during initialisation, so dir_ must stay declared
  // before db_.
  test_support::TempDir dir_;
  db::DbConn db_;
};

// The three empty fields are the resource id, the details and the client version. Only the last is
// filled in on recording.
NewAuditEvent settings_update() {
  return {"user", "update", "settings", std::nullopt, "success", std::nullopt, std::nullopt};
}

TEST_F(AuditTest, AnEmptyLog) {
  EXPECT_TRUE(list(db_, 100, 0)->empty());
  EXPECT_EQ(*count(db_), 0);
}

TEST_F(AuditTest, ARecordedEventReadsBackAsStored) {
  auto recorded = record(db_, settings_update());
  ASSERT_TRUE(recorded) << recorded.error().message();
  EXPECT_TRUE(
      std::regex_match(recorded->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << recorded->id;
  EXPECT_TRUE(std::regex_match(recorded->occurred_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
      << recorded->occurred_at;
  // The event gave no version, so this is the default. The second event below shows that a given
  // version is kept.
  EXPECT_EQ(recorded->client_version, "1.0.0");
  EXPECT_FALSE(recorded->resource_id);
  EXPECT_FALSE(recorded->details);
  auto events = list(db_, 100, 0);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ(events->front(), *recorded);

  // Recording also takes the bare connection, not only the DbConn around it.
  auto with_all = record(conn(), {"user", "import", "settings", "id-9", "success", "/tmp/a.json", "2.0.0"});
  ASSERT_TRUE(with_all);
  EXPECT_EQ(with_all->client_version, "2.0.0");
  EXPECT_NE(with_all->id, recorded->id);
  EXPECT_EQ(*count(db_), 2);
  auto both = list(db_, 100, 0);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
  // Two events recorded in quick succession may carry the same time, and then their order is not
  // pinned.
  if (with_all->occurred_at != recorded->occurred_at) {
    EXPECT_EQ(both->front(), *with_all) << "newest first";
  }
}

TEST_F(AuditTest, PagesNewestFirst) {
  for (int i = 1; i <= 12; ++i) {
    char stamp[64];
    // Seconds are padded to two digits so that the stamps sort as text in order of time: 02 comes
    // before 10.
    std::snprintf(stamp, sizeof stamp, "2026-01-01T00:00:%02d.5+00:00", i);
    insert_at("t" + std::to_string(i), stamp);
  }
  // Offset counts from the newest: skipping t12 and taking two gives t11 and t10.
  EXPECT_EQ(ids(2, 1), (std::vector<std::string>{"t11", "t10"}));
  EXPECT_EQ(ids(5, 5), (std::vector<std::string>{"t7", "t6", "t5", "t4", "t3"}));
  EXPECT_TRUE(ids(0, 0).empty());
  EXPECT_TRUE(ids(10, 12).empty());
  EXPECT_EQ(ids(100, 10), (std::vector<std::string>{"t2", "t1"}));
  // The largest signed 64-bit number is still a valid limit. Offset 11 of 12 rows leaves just the
  // oldest.
  EXPECT_EQ(ids(9223372036854775807ull, 11), (std::vector<std::string>{"t1"}));
  EXPECT_EQ(*count(db_), 12);
}

TEST_F(AuditTest, LimitsBeyondTheSignedRangeFail) {
  // SQLite integers are signed, so the first pair has a limit one too large and the second an
  // offset too large. Wrapped to a negative number, such a limit would mean no limit at all to
  // SQLite.
  for (auto [limit, offset] : {std::pair{9223372036854775808ull, 0ull}, std::pair{1ull, 18446744073709551615ull}}) {
    auto r = list(db_, limit, offset);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "Path resolution failed: query audit list: out of range integral type conversion attempted");
  }
}

TEST_F(AuditTest, RowsThatAreNotTextFailTheWholeList) {
  insert_at("good", "2026-01-01T00:00:00+00:00");
  ASSERT_TRUE(
      conn().execute("INSERT INTO audit_events VALUES ('blob', '2026-01-02T00:00:00+00:00', X'00FF', 'a', "
                     "'b', NULL, 's', NULL, NULL)"));
  auto blob = list(db_, 100, 0);
  ASSERT_FALSE(blob);
  // Columns are numbered from 0, so the blob in the third value is column 2.
  EXPECT_EQ(blob.error().message(), "Path resolution failed: collect audit list: column 2 (actor) does not hold text");
  // Removed so that the next error can come only from the row added after it.
  ASSERT_TRUE(conn().execute("DELETE FROM audit_events WHERE id = 'blob'"));
  // The cast makes SQLite report the value as text, so it passes the type check and fails on its
  // bytes. 61 is a plain "a" at index 0; FF at index 1 cannot occur in UTF-8.
  ASSERT_TRUE(
      conn().execute("INSERT INTO audit_events VALUES ('bad', '2026-01-02T00:00:00+00:00', 'user', 'a', "
                     "'b', NULL, 's', CAST(X'61FF' AS TEXT), NULL)"));
  auto not_utf8 = list(db_, 100, 0);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().message(),
            "Path resolution failed: collect audit list: column 7 (details) is not UTF-8: invalid utf-8 sequence of 1 "
            "bytes from index 1");
  // Past the bad row the page is fine.
  EXPECT_EQ(ids(1, 1), std::vector<std::string>{"good"});
}

TEST_F(AuditTest, DatabaseFailuresCarryTheirStep) {
  // A failed insert stores nothing.
  ASSERT_TRUE(
      conn().execute("CREATE TRIGGER refuse BEFORE INSERT ON audit_events BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto refused = record(db_, settings_update());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Path resolution failed: record audit event: refused");
  EXPECT_EQ(*count(db_), 0);

  ASSERT_TRUE(conn().execute("DROP TABLE audit_events"));
  EXPECT_EQ(record(db_, settings_update()).error().message(),
            "Path resolution failed: record audit event: no such table: audit_events");
  EXPECT_EQ(list(db_, 1, 0).error().message(),
            "Path resolution failed: prepare audit list: no such table: audit_events");
  EXPECT_EQ(count(db_).error().message(), "Path resolution failed: count audit events: no such table: audit_events");
}

TEST(AuditEventJson, NineKeysAlwaysInOrder) {
  AuditEvent e{"id-1", "2026-01-02T03:04:05+00:00", "user", "update", "settings", std::nullopt, "success", std::nullopt,
               "1.0.0"};
  // Absent values are written as null, so a reader finds the same nine keys in each event.
  EXPECT_EQ(
      *base::json::write_compact(to_value(e)),
      R"({"id":"id-1","occurredAt":"2026-01-02T03:04:05+00:00","actor":"user","action":"update",)"
      R"("resourceType":"settings","resourceId":null,"status":"success","details":null,"clientVersion":"1.0.0"})");
  EXPECT_EQ(*base::json::write_compact(base::json::json_of(std::vector<AuditEvent>{})), "[]");
}

TEST(AuditQuery, ObjectAndArrayForms) {
  // Folds both outcomes into one string, "limit/offset" on success and the error text otherwise,
  // so each case below fits one comparison.
  auto read = [](std::string_view text) {
    auto q = base::json::read_value<ListAuditEventsQuery>(*base::json::parse_value(text));
    return q ? std::to_string(q->limit) + "/" + std::to_string(q->offset) : q.error().message();
  };
  EXPECT_EQ(read("{}"), "100/0");
  EXPECT_EQ(read("[]"), "100/0");
  // The array form is positional with the limit first. Missing entries take the defaults, 100 and
  // 0.
  EXPECT_EQ(read("[5]"), "5/0");
  EXPECT_EQ(read(R"({"offset": 5, "limit": 5, "other": "x"})"), "5/5");
  // The query accepts the full unsigned range; a number too large for the database is refused only
  // when listing.
  EXPECT_EQ(read(R"({"limit": 18446744073709551615})"), "18446744073709551615/0");
  EXPECT_EQ(read("[1, 2, 3]"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read(R"({"limit": -1})"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read(R"({"limit": 2.5})"), "invalid type: floating point `2.5`, expected u64");
  EXPECT_EQ(read(R"({"limit": null})"), "invalid type: null, expected u64");
  EXPECT_EQ(read(R"({"limit": "5"})"), "invalid type: string \"5\", expected u64");
  EXPECT_EQ(read("null"), "invalid type: null, expected struct ListAuditEventsQuery");
  // Reading straight from text still sees both keys, which a parsed value would not, and can name
  // the place: column 20 is the closing quote of the second "limit".
  EXPECT_EQ(base::json::read_text<ListAuditEventsQuery>(R"({"limit": 1, "limit": 2})").error().message(),
            "duplicate field `limit` at line 1 column 20");
}

}  // namespace
}  // namespace postwren::infra::audit
