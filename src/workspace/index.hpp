// The article index: one row of the table `articles` per article file of a workspace,
// so that listing the articles reads only the files that changed.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "infra/sqlite.hpp"
#include "workspace/article/records.hpp"

namespace postwren::workspace::index {

struct CachedListing;

// Articles newest first, shared by the listing cache and those it handed them to.
using SharedListing = std::shared_ptr<const std::vector<article::ArticleMeta>>;

// The rows of the workspace listed last, kept in memory by `WorkspaceIndex::sync` so
// that a listing in which no file changed reads no row from the database. They are
// used only while no row of the database has changed since, through the same
// connection or any other (another process's included); else the table is read
// again. Used under the same lock as the connection it was filled from.
class ListingCache {
 public:
  ListingCache();
  ~ListingCache();
  ListingCache(ListingCache&&) noexcept;
  ListingCache& operator=(ListingCache&&) noexcept;

 private:
  friend struct WorkspaceIndex;
  std::unique_ptr<CachedListing> cached_;
};

// Every operation runs on the connection its caller holds under the database mutex.
// Rows are scoped by the workspace folder's text exactly as the caller gives it.
// Database failures are AppError::path_resolution with a step prefix.
struct WorkspaceIndex {
  // Brings the rows of `workspace` in line with its Markdown files (every file whose
  // name ends in ".md", in any folder, hidden ones included; links to folders are not
  // followed) and returns all articles, newest first. A file whose modification time
  // in whole seconds equals its row's is listed from the row without being opened; a
  // file that cannot be read is logged, left out and keeps its row; rows of files that
  // are gone are deleted. All changes are one transaction. A folder that cannot be
  // listed is logged and its files are left out (their rows go); a workspace folder
  // that is not there lists nothing, but one that cannot be opened for any other
  // reason fails. On a full disk the rows are not saved (logged), and the articles are
  // listed from their files all the same.
  // Changed files are read on a few threads; their rows are written on the caller's.
  static AppResult<std::vector<article::ArticleMeta>> sync(infra::sqlite::Connection& conn,
                                                           const std::filesystem::path& workspace);
  // The same, starting from the rows `cache` kept from the last listing on `conn`
  // when they are still true, and keeping this listing's there. When no file and no
  // row changed since, the articles handed out last are handed out again.
  static AppResult<SharedListing> sync(infra::sqlite::Connection& conn, const std::filesystem::path& workspace,
                                       ListingCache& cache);

  // Re-reads one article and writes its row; nothing happens when the file is missing.
  static AppResult<void> update_article(infra::sqlite::Connection& conn, const std::filesystem::path& workspace,
                                        std::string_view relative_path);

  // Removes the row of one relative path, taken exactly as given.
  static AppResult<void> delete_article(infra::sqlite::Connection& conn, const std::filesystem::path& workspace,
                                        std::string_view relative_path);
};

}  // namespace postwren::workspace::index
