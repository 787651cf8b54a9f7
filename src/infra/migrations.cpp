#include "infra/migrations.hpp"

#include <limits>

namespace postwren::infra::migrations {

namespace {

struct Step {
  const char* failure_prefix;
  const char* sql;
};

constexpr Step kCreateVersionTable{
    "create version table: ",
    "CREATE TABLE IF NOT EXISTS schema_version (key TEXT PRIMARY KEY, version INTEGER NOT NULL)"};

// Version 1: the article index.
constexpr Step kVersion1[] = {
    {"create articles table: ",
     "CREATE TABLE IF NOT EXISTS articles ("
     "id TEXT PRIMARY KEY, relative_path TEXT NOT NULL, file_name TEXT NOT NULL, title TEXT NOT NULL, "
     "updated_at TEXT NOT NULL, source_url TEXT, cover TEXT, tags TEXT, category TEXT, summary TEXT, "
     "mtime INTEGER NOT NULL, workspace_dir TEXT NOT NULL)"},
    {"create index: ", "CREATE INDEX IF NOT EXISTS idx_articles_workspace ON articles(workspace_dir)"},
};

// Version 2: the audit log.
constexpr Step kVersion2[] = {
    {"create audit table: ",
     "CREATE TABLE IF NOT EXISTS audit_events ("
     "id TEXT PRIMARY KEY, occurred_at TEXT NOT NULL, actor TEXT NOT NULL, action TEXT NOT NULL, "
     "resource_type TEXT NOT NULL, resource_id TEXT, status TEXT NOT NULL, details TEXT, client_version TEXT)"},
    {"create audit index: ", "CREATE INDEX IF NOT EXISTS idx_audit_occurred ON audit_events(occurred_at DESC)"},
    {"create audit action index: ",
     "CREATE INDEX IF NOT EXISTS idx_audit_action ON audit_events(action, resource_type)"},
};

// Version 3: saved article versions.
constexpr Step kVersion3[] = {
    {"create article_history table: ",
     "CREATE TABLE IF NOT EXISTS article_history ("
     "id TEXT PRIMARY KEY, relative_path TEXT NOT NULL, content TEXT NOT NULL, created_at TEXT NOT NULL, "
     "created_by TEXT)"},
    {"create article_history path index: ",
     "CREATE INDEX IF NOT EXISTS idx_article_history_path ON article_history(relative_path)"},
    {"create article_history created index: ",
     "CREATE INDEX IF NOT EXISTS idx_article_history_created ON article_history(created_at DESC)"},
};

AppResult<void> run(sqlite::Connection& conn, const Step& step) {
  if (auto done = conn.execute(step.sql); !done) {
    return std::unexpected(AppError::path_resolution(step.failure_prefix + done.error()));
  }
  return {};
}

template <std::size_t N>
AppResult<void> run_all(sqlite::Connection& conn, const Step (&steps)[N]) {
  for (const auto& step : steps) {
    if (auto done = run(conn, step); !done) return done;
  }
  return {};
}

}  // namespace

int current_version(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT version FROM schema_version WHERE key = 'main'");
  if (!stmt) return 0;
  auto row = stmt->step();
  if (!row || !*row || !stmt->column_is_integer(0)) return 0;
  std::int64_t v = stmt->column_int64(0);
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}

AppResult<void> migrate(sqlite::Connection& conn) {
  if (auto done = run(conn, kCreateVersionTable); !done) return done;
  const int version = current_version(conn);
  if (version <= 0) {
    if (auto done = run_all(conn, kVersion1); !done) return done;
  }
  if (version <= 1) {
    if (auto done = run_all(conn, kVersion2); !done) return done;
  }
  if (version <= 2) {
    if (auto done = run_all(conn, kVersion3); !done) return done;
  }
  auto stmt = conn.prepare("INSERT OR REPLACE INTO schema_version (key, version) VALUES ('main', ?1)");
  if (!stmt) return std::unexpected(AppError::path_resolution("update version: " + stmt.error()));
  stmt->bind(1, std::int64_t{kSchemaVersion});
  if (auto done = stmt->run(); !done)
    return std::unexpected(AppError::path_resolution("update version: " + done.error()));
  return {};
}

}  // namespace postwren::infra::migrations
