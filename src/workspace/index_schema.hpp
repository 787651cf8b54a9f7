// The article index's table `articles` as the schema's versions make it, beside the
// SQL that writes and reads it (index.cpp, index_rows.cpp). The database's migration
// (infra/migrations.hpp) runs these statements at their versions.
//
// A version's statements stay as they were once released: a database made by them is
// brought up from there. A member added to kArticleMembers gets its column from a
// statement of a new version (the schema's version is counted in infra/migrations.hpp).
#pragma once

#include "infra/migrations.hpp"

namespace postwren::workspace::index {

// Version 1: the table, and its index by workspace folder.
inline constexpr infra::migrations::Step kArticlesVersion1[] = {
    {"create articles table: ",
     "CREATE TABLE IF NOT EXISTS articles ("
     "id TEXT PRIMARY KEY, relative_path TEXT NOT NULL, file_name TEXT NOT NULL, title TEXT NOT NULL, "
     "updated_at TEXT NOT NULL, source_url TEXT, cover TEXT, tags TEXT, category TEXT, summary TEXT, "
     "mtime INTEGER NOT NULL, workspace_dir TEXT NOT NULL)"},
    {"create index: ", "CREATE INDEX IF NOT EXISTS idx_articles_workspace ON articles(workspace_dir)"},
};

inline constexpr infra::migrations::VersionSteps kArticlesVersions[] = {{1, kArticlesVersion1}};

// The tables this folder owns, as the database's migration takes them.
inline constexpr infra::migrations::TablesAbove kOwnTables{.articles = kArticlesVersions};

}  // namespace postwren::workspace::index
