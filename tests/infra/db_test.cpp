/*
 * Checks that opening a database file creates or upgrades its schema and that a failure says which
 * step broke. The tests put a file into a chosen starting state, often with raw SQL over a
 * separate connection, then call DbConn::open_file, which runs the migrations as part of opening.
 * They compare the resulting table names, index names and version number with the expected ones.
 * Starting points range from no file at all through older, newer and unreadable versions to paths
 * that cannot be opened.
 */
#include "infra/db.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "base/fs.hpp"
#include "infra/migrations.hpp"
#include "infra/paths.hpp"
#include "test_support/headless_app.hpp"
#include "test_support/temp_dir.hpp"
#include "workspace/index_schema.hpp"

namespace postwren::infra::db {
namespace {

// Leaves out SQLite's own objects, such as the automatic index behind a TEXT primary key, so
// results can be compared with an exact set. The type is pasted into the SQL text, so pass a
// literal such as "table" or "index".
std::set<std::string> objects(sqlite::Connection& conn, const char* type) {
  std::set<std::string> out;
  auto stmt = conn.prepare(std::string("SELECT name FROM sqlite_master WHERE type = '") + type +
                           "' AND name NOT LIKE 'sqlite_%'");
  while (*stmt->step()) out.insert(stmt->column_text(0));
  return out;
}

// Runs SQL on a database file through a second, independent connection.
void prepare_file(const std::filesystem::path& file, const std::string& sql) {
  // The ASSERT macros return from the function they stand in, which is why this helper returns
  // void. A failure here ends the helper but not the calling test, which goes on to open_file.
  auto conn = sqlite::Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute(sql)) << sql;
}

// The database as the program opens it, with the tables of the folders above.
constexpr migrations::TablesAbove kProgramTables = workspace::index::kOwnTables;

// Compared for equality, not inclusion: a table or index added by a migration must be added here
// as well.
const std::set<std::string> kTables{"schema_version", "articles", "audit_events", "article_history"};
const std::set<std::string> kIndexes{"idx_articles_workspace", "idx_audit_occurred", "idx_audit_action",
                                     "idx_article_history_path", "idx_article_history_created"};

TEST(Database, AFreshFileGetsTheWholeSchema) {
  test_support::HeadlessApp app;
  auto db = DbConn::open_file(*paths::app_data_dir(app.handle()) / kDatabaseFileName, kProgramTables);
  ASSERT_TRUE(db) << db.error().message();
  // The file name is spelled out instead of using kDatabaseFileName, so a change of that constant
  // shows up here.
  EXPECT_TRUE(std::filesystem::exists(app.data_dir() / "workspace-index.db"));
  EXPECT_EQ(objects(db->connection(), "table"), kTables);
  EXPECT_EQ(objects(db->connection(), "index"), kIndexes);
  EXPECT_EQ(migrations::current_version(db->connection()), 3);
  // Running the migration again changes nothing.
  EXPECT_TRUE(db->migrate());
  EXPECT_EQ(objects(db->connection(), "table"), kTables);
}

TEST(Database, OldVersionsAreBroughtUpToDate) {
  test_support::TempDir dir;
  auto file = dir.path() / "workspace-index.db";
  // The old file has articles alone, so audit_events and article_history must come from the
  // migration. The row is there to show that existing data survives it.
  prepare_file(file,
               "CREATE TABLE schema_version (key TEXT PRIMARY KEY, version INTEGER NOT NULL);"
               "INSERT INTO schema_version VALUES ('main', 1);"
               "CREATE TABLE articles (id TEXT PRIMARY KEY, relative_path TEXT NOT NULL, file_name TEXT NOT NULL, "
               "title TEXT NOT NULL, updated_at TEXT NOT NULL, source_url TEXT, cover TEXT, tags TEXT, "
               "category TEXT, summary TEXT, mtime INTEGER NOT NULL, workspace_dir TEXT NOT NULL);"
               "INSERT INTO articles VALUES ('id1','a.md','a.md','A','t',NULL,NULL,NULL,NULL,NULL,1,'/w');");
  auto db = DbConn::open_file(file, kProgramTables);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(objects(db->connection(), "table"), kTables);
  // Version 1 had no index on articles; step 3 is skipped for it.
  auto indexes = objects(db->connection(), "index");
  EXPECT_EQ(indexes.count("idx_articles_workspace"), 0u);
  EXPECT_EQ(indexes.count("idx_audit_action"), 1u);
  auto stmt = db->connection().prepare("SELECT title FROM articles WHERE id = 'id1'");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->column_text(0), "A");
  EXPECT_EQ(migrations::current_version(db->connection()), 3);
}

TEST(Database, ANewerVersionKeepsItsTablesAndIsSetBackTo3) {
  test_support::TempDir dir;
  auto file = dir.path() / "db";
  prepare_file(file,
               "CREATE TABLE schema_version (key TEXT PRIMARY KEY, version INTEGER NOT NULL);"
               "INSERT INTO schema_version VALUES ('main', 7);"
               "CREATE TABLE future (x);");
  auto db = DbConn::open_file(file, kProgramTables);
  ASSERT_TRUE(db);
  // Version 7 is above 3, so no step creates articles or the audit tables, yet the stored number
  // is still rewritten.
  EXPECT_EQ(objects(db->connection(), "table"), (std::set<std::string>{"schema_version", "future"}));
  EXPECT_EQ(migrations::current_version(db->connection()), 3);
}

TEST(Database, ATextVersionCountsAsZero) {
  test_support::TempDir dir;
  auto file = dir.path() / "db";
  // SQLite keeps 'abc' as text even in an INTEGER column, because it cannot be converted. Read as
  // version 0, it makes the whole schema run, including the articles index that a version 1 file
  // does not get.
  prepare_file(file,
               "CREATE TABLE schema_version (key TEXT PRIMARY KEY, version INTEGER NOT NULL);"
               "INSERT INTO schema_version VALUES ('main', 'abc');");
  auto db = DbConn::open_file(file, kProgramTables);
  ASSERT_TRUE(db);
  EXPECT_EQ(objects(db->connection(), "table"), kTables);
  EXPECT_EQ(objects(db->connection(), "index"), kIndexes);
  EXPECT_EQ(migrations::current_version(db->connection()), 3);
}

TEST(Database, FailuresNameTheStep) {
  test_support::TempDir dir;
  auto not_sqlite = dir.path() / "garbage.db";
  ASSERT_TRUE(base::fs::write_atomic(not_sqlite, std::string(4096, 'x')));
  // SQLite does not read the header until it first needs the file, so opening succeeds and the
  // error appears at the first statement, the one for the version table.
  auto bad = DbConn::open_file(not_sqlite, kProgramTables);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Path resolution failed: create version table: file is not a database");
  EXPECT_EQ(base::fs::read_file(not_sqlite)->size(), 4096u);  // left as it was

  auto old_articles = dir.path() / "old.db";
  // There is no version table, so the full schema runs. The existing articles table is kept as it
  // is, and the failure comes later, when an index needs the column it lacks.
  prepare_file(old_articles, "CREATE TABLE articles (id TEXT PRIMARY KEY, title TEXT);");
  auto missing_column = DbConn::open_file(old_articles, kProgramTables);
  ASSERT_FALSE(missing_column);
  EXPECT_EQ(missing_column.error().message(), "Path resolution failed: create index: no such column: workspace_dir");

  // A file where the folder should be: the parent cannot be created.
  auto blocker = dir.path() / "file";
  ASSERT_TRUE(base::fs::write_atomic(blocker, "x"));
  // Creating the parent folders comes before SQLite is involved, so this error has the Io kind and
  // not the "open db" text.
  auto no_folder = DbConn::open_file(blocker / "sub" / "db", kProgramTables);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().kind(), AppError::Kind::Io);

  // A folder standing where the database file should be.
  std::filesystem::create_directory(dir.path() / "folder.db");
  // The parent exists this time, so the failure comes from opening. Just the start of the text is
  // compared, since the rest is the detail of the open error.
  auto folder = DbConn::open_file(dir.path() / "folder.db", kProgramTables);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().message().starts_with("Path resolution failed: open db: ")) << folder.error().message();

  // The explicit length 3 keeps the NUL inside the string. SQLite takes a NUL-terminated name and
  // would see just "a", so the path has to be refused before that.
  auto nul = DbConn::open_file(std::filesystem::path(std::string("a\0b", 3)), kProgramTables);
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().message().starts_with("Path resolution failed: open db: nul byte"));
}

}  // namespace
}  // namespace postwren::infra::db
