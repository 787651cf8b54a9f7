// The rows the article index holds for one workspace, read from the table or kept in
// memory from the last listing, and what tells whether kept rows still match the table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/errors.hpp"
#include "infra/sqlite.hpp"
#include "workspace/article/records.hpp"
#include "workspace/index.hpp"

namespace postwren::workspace::index {

// A database failure of the index, with the step it failed at.
AppError step_failed(std::string_view prefix, const std::string& cause);

// The columns of the article's members in `articles`, in the order of kArticleMembers,
// separated by ", ". Each row also holds the file's modification time in whole seconds
// ("mtime") and its workspace folder ("workspace_dir").
const std::string& member_columns();

// The text of a list column (the tags): a compact JSON array of strings, null without
// a list.
AppResult<std::optional<std::string>> list_column(const std::optional<std::vector<std::string>>& list);

struct Stored {
  article::ArticleMeta meta;
  std::int64_t mtime = 0;
  // Whether the walk of the current listing has met its file.
  bool met = false;
};

// The rows of one workspace by relative path, changed alongside the table so that
// they always equal what the table holds once the listing's transaction commits.
class StoredRows {
 public:
  std::size_t size() const { return by_path_.size(); }

  // Starts a listing: no row has been met.
  void begin_listing();
  // The row of a file the walk meets, unless another file with the same path has
  // met it already (so "a\\b.md" beside "a/b.md" finds none).
  Stored* meet(std::string_view relative);
  // As INSERT OR REPLACE by the path's id: a row already there keeps whether it was met.
  // The row's record stays where it is until the row is removed.
  const article::ArticleMeta* upsert(article::ArticleMeta meta, std::int64_t mtime);
  // Calls `remove` with the path of every row whose file the listing has not met and
  // drops the rows; the first failure stops it.
  AppResult<void> remove_unmet(const std::function<AppResult<void>(std::string_view)>& remove);

  // Reads the rows of the workspace `folder` from the table.
  static AppResult<StoredRows> load(infra::sqlite::Connection& conn, const std::string& folder);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Stored, Hash, std::equal_to<>> by_path_;
};

// What changes whenever a row of the database changes: through this connection (its
// count of changed rows) or through any other, another process's included (SQLite's
// data version).
struct DatabaseStamp {
  std::int64_t data_version = 0;
  std::int64_t total_changes = 0;
  friend bool operator==(const DatabaseStamp&, const DatabaseStamp&) = default;
};

AppResult<DatabaseStamp> read_stamp(infra::sqlite::Connection& conn);

// The rows of the workspace listed last, true while the database still shows `stamp`,
// and the listing made from them.
struct CachedListing {
  std::string folder;
  DatabaseStamp stamp;
  StoredRows rows;
  SharedListing listing;
  // The rows `listing` holds, in the order the walk met their files.
  std::vector<const article::ArticleMeta*> walk;
};

}  // namespace postwren::workspace::index
