// The schema of workspace-index.db and its migration to the current version. The
// versions are counted here, in one place, with the table each brought and the folder
// that owns it (the one whose SQL writes and reads it, and keeps its statements):
//
//   version  table            owner
//   1        articles         src/workspace (workspace/index_schema.hpp)
//   2        audit_events     src/infra (audit.cpp; its statements in migrations.cpp)
//   3        article_history  src/infra (article_history.cpp; the same)
//
// A folder above this one cannot be included from here: whoever opens the database
// hands in the statements of the tables such a folder owns (TablesAbove). A table's
// later change is a statement of a new version, from its owner.
#pragma once

#include <span>
#include <string_view>

#include "base/errors.hpp"
#include "infra/sqlite.hpp"

namespace postwren::infra::migrations {

inline constexpr int kSchemaVersion = 3;

// One statement of a schema step, and what its failure message starts with.
struct Step {
  std::string_view failure_prefix;
  std::string_view sql;
};

// The statements a version brings.
struct VersionSteps {
  int version;
  std::span<const Step> steps;
};

// The statements of the tables that folders above this one own, by version.
struct TablesAbove {
  std::span<const VersionSteps> articles;
};

// Creates what a database of an older version lacks, one statement at a time (no
// enclosing transaction): each version's statements of this folder's tables, then
// those handed in. Then records the current version. The first failing step ends the
// run with "Path resolution failed: {step}: {SQLite's message}".
AppResult<void> migrate(sqlite::Connection& conn, const TablesAbove& above);

// The version the database records; 0 when it records none that is a 32-bit integer.
int current_version(sqlite::Connection& conn);

}  // namespace postwren::infra::migrations
