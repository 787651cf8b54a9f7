// The schema of workspace-index.db and its migration to the current version.
#pragma once

#include "base/errors.hpp"
#include "infra/sqlite.hpp"

namespace postwren::infra::migrations {

inline constexpr int kSchemaVersion = 3;

// Creates what a database of an older version lacks, one statement at a time (no
// enclosing transaction), then records the current version. The first failing step
// ends the run with "Path resolution failed: {step}: {SQLite's message}".
AppResult<void> migrate(sqlite::Connection& conn);

// The version the database records; 0 when it records none that is a 32-bit integer.
int current_version(sqlite::Connection& conn);

}  // namespace postwren::infra::migrations
