// The program's one connection to workspace-index.db.
#pragma once

#include <filesystem>

#include "base/errors.hpp"
#include "infra/migrations.hpp"
#include "infra/sqlite.hpp"

namespace postwren::infra::db {

inline constexpr std::string_view kDatabaseFileName = "workspace-index.db";

// Opened once at start-up; used only under the database mutex (SQLite's own locking
// is switched off).
class DbConn {
 public:
  // Opens the database file (workspace-index.db in the application-data folder),
  // creating it and its folder when missing, and migrates it with the statements of
  // `tables_above` for the tables of the folders above this one.
  static AppResult<DbConn> open_file(const std::filesystem::path& file, migrations::TablesAbove tables_above);

  // Brings the schema to the current version.
  AppResult<void> migrate();

  sqlite::Connection& connection() { return conn_; }

 private:
  DbConn(sqlite::Connection conn, migrations::TablesAbove tables_above)
      : conn_(std::move(conn)), tables_above_(tables_above) {}
  sqlite::Connection conn_;
  migrations::TablesAbove tables_above_;
};

}  // namespace postwren::infra::db
