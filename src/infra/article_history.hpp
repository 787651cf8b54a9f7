// Saved versions of articles: snapshots of an article's text in the table
// `article_history`, keyed by its workspace-relative path exactly as given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/json/value.hpp"
#include "infra/sqlite.hpp"

namespace postwren::infra::article_history {

// How many versions of a path the editor keeps and lists.
inline constexpr std::int64_t kVersionsKept = 50;
// The error text of restoring an id that is not there (no prefix).
inline constexpr std::string_view kRecordNotFound = "history record not found";

// One saved version. JSON keys in snake_case: "id", "relative_path", "content",
// "created_at", then "created_by" only when present.
struct ArticleHistoryRecord {
  std::string id;  // UUID version 4
  std::string relative_path;
  std::string content;
  std::string created_at;  // RFC 3339 in UTC with +00:00
  std::optional<std::string> created_by;

  friend bool operator==(const ArticleHistoryRecord&, const ArticleHistoryRecord&) = default;
};

base::json::Value to_value(const ArticleHistoryRecord& record);

// Every operation runs on the connection its caller holds under the database mutex;
// SQLite failures are AppError::path_resolution with a step prefix.

// The newest versions of a path, at most `limit`.
AppResult<std::vector<ArticleHistoryRecord>> list(sqlite::Connection& conn, std::string_view path, std::int64_t limit);

// Stores `content` as the newest version of `path`, unless the newest version already
// holds exactly this text: then that version is returned unchanged.
AppResult<ArticleHistoryRecord> save(sqlite::Connection& conn, std::string_view path, std::string_view content,
                                     const std::optional<std::string>& creator);

// Deletes every version of `path` but the newest `keep`.
AppResult<void> prune(sqlite::Connection& conn, std::string_view path, std::int64_t keep);

// What the editor's save does: `save` (without a creator, unless the editor keeps its
// text before a replacement), then `prune` to `kVersionsKept` (two statements: a
// failed prune leaves the new version stored).
AppResult<ArticleHistoryRecord> save_and_prune(sqlite::Connection& conn, std::string_view path,
                                               std::string_view content,
                                               const std::optional<std::string>& creator = std::nullopt);

// Deleting an id that is not there succeeds.
AppResult<void> delete_by_id(sqlite::Connection& conn, std::string_view id);
AppResult<std::optional<ArticleHistoryRecord>> get_by_id(sqlite::Connection& conn, std::string_view id);

// Every version of `old_path` moves to `new_path` (joining any it already has).
AppResult<void> rename_path(sqlite::Connection& conn, std::string_view old_path, std::string_view new_path);
AppResult<void> delete_by_path(sqlite::Connection& conn, std::string_view path);

}  // namespace postwren::infra::article_history
