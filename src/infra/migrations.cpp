/*
 * Brings a SQLite database up to `kSchemaVersion` by running fixed statements version by version.
 * `migrate` makes sure the version table exists, asks `current_version` where to start, and hands
 * each later version to `run_version`, first for the tables listed here and then for the caller's.
 * The new number is written last, so a run that fails midway starts again from the old version;
 * every statement must therefore bear being repeated, which `IF NOT EXISTS` gives those below.
 */
#include "infra/migrations.hpp"

#include <algorithm>
#include <limits>

namespace postwren::infra::migrations {

namespace {

// The prefix ends in ": " because `run` joins SQLite's message directly to it.
constexpr Step kCreateVersionTable{
    "create version table: ",
    "CREATE TABLE IF NOT EXISTS schema_version (key TEXT PRIMARY KEY, version INTEGER NOT NULL)"};

// The audit log (infra/audit.cpp).
constexpr Step kAuditEvents[] = {
    {"create audit table: ",
     "CREATE TABLE IF NOT EXISTS audit_events ("
     "id TEXT PRIMARY KEY, occurred_at TEXT NOT NULL, actor TEXT NOT NULL, action TEXT NOT NULL, "
     "resource_type TEXT NOT NULL, resource_id TEXT, status TEXT NOT NULL, details TEXT, client_version TEXT)"},
    {"create audit index: ", "CREATE INDEX IF NOT EXISTS idx_audit_occurred ON audit_events(occurred_at DESC)"},
    {"create audit action index: ",
     "CREATE INDEX IF NOT EXISTS idx_audit_action ON audit_events(action, resource_type)"},
};

// Saved article versions (infra/article_history.cpp).
constexpr Step kArticleHistory[] = {
    {"create article_history table: ",
     "CREATE TABLE IF NOT EXISTS article_history ("
     "id TEXT PRIMARY KEY, relative_path TEXT NOT NULL, content TEXT NOT NULL, created_at TEXT NOT NULL, "
     "created_by TEXT)"},
    {"create article_history path index: ",
     "CREATE INDEX IF NOT EXISTS idx_article_history_path ON article_history(relative_path)"},
    {"create article_history created index: ",
     "CREATE INDEX IF NOT EXISTS idx_article_history_created ON article_history(created_at DESC)"},
};

// The statements of this folder's tables, by version.
constexpr VersionSteps kInfraTables[] = {{2, kAuditEvents}, {3, kArticleHistory}};

AppResult<void> run(sqlite::Connection& conn, const Step& step) {
  if (auto done = conn.execute(step.sql); !done) {
    return std::unexpected(AppError::path_resolution(std::string(step.failure_prefix) + done.error()));
  }
  return {};
}

// Runs the statements of `version` among `tables`.
AppResult<void> run_version(sqlite::Connection& conn, int version, std::span<const VersionSteps> tables) {
  for (const auto& table : tables) {
    // Goes on after a match too, so several entries may share a version. A version without an
    // entry, such as 1 in `kInfraTables`, does nothing and succeeds.
    if (table.version != version) continue;
    for (const auto& step : table.steps) {
      if (auto done = run(conn, step); !done) return done;
    }
  }
  return {};
}

}  // namespace

int current_version(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT version FROM schema_version WHERE key = 'main'");
  // Preparing fails when the table does not exist, which counts as version 0.
  if (!stmt) return 0;
  auto row = stmt->step();
  // A failed step, a missing row and a value that is not an integer all give 0 as well; SQLite can
  // hold text in an INTEGER column.
  if (!row || !*row || !stmt->column_is_integer(0)) return 0;
  std::int64_t v = stmt->column_int64(0);
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}

AppResult<void> migrate(sqlite::Connection& conn, const TablesAbove& above) {
  if (auto done = run(conn, kCreateVersionTable); !done) return done;
  // A recorded 2 runs only version 3, and a recorded 3 runs none. `max` makes a negative number
  // start at 1.
  for (int version = std::max(current_version(conn), 0) + 1; version <= kSchemaVersion; ++version) {
    if (auto done = run_version(conn, version, kInfraTables); !done) return done;
    if (auto done = run_version(conn, version, above.articles); !done) return done;
  }
  // `key` is the primary key, so the row 'main' is replaced and not duplicated.
  auto stmt = conn.prepare("INSERT OR REPLACE INTO schema_version (key, version) VALUES ('main', ?1)");
  if (!stmt) return std::unexpected(AppError::path_resolution("update version: " + stmt.error()));
  stmt->bind(1, std::int64_t{kSchemaVersion});
  if (auto done = stmt->run(); !done)
    return std::unexpected(AppError::path_resolution("update version: " + done.error()));
  return {};
}

}  // namespace postwren::infra::migrations
