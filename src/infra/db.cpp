#include "infra/db.hpp"

#include <sqlite3.h>

namespace postwren::infra::db {

namespace {
// Read-write, create when missing, URI file names, no SQLite-level mutex (0x8046).
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;
}  // namespace

AppResult<DbConn> DbConn::open_file(const std::filesystem::path& file, migrations::TablesAbove tables_above) {
  // A path with a NUL byte would be cut short by every system call; refuse it first.
  const std::string& text = file.native();
  if (auto nul = text.find('\0'); nul != std::string::npos) {
    return std::unexpected(
        AppError::path_resolution("open db: nul byte found in provided data at position: " + std::to_string(nul)));
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(AppError::io(ec));

  auto conn = sqlite::Connection::open(text, kOpenFlags);
  if (!conn) return std::unexpected(AppError::path_resolution("open db: " + conn.error()));
  sqlite3_extended_result_codes(conn->raw(), 1);
  sqlite3_busy_timeout(conn->raw(), kBusyTimeoutMs);
  sqlite3_db_config(conn->raw(), SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);

  DbConn db(std::move(*conn), tables_above);
  if (auto migrated = db.migrate(); !migrated) {
    db.conn_.close();
    return std::unexpected(migrated.error());
  }
  return db;
}

AppResult<void> DbConn::migrate() { return migrations::migrate(conn_, tables_above_); }

}  // namespace postwren::infra::db
