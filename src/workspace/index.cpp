#include "workspace/index.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "workspace/article/file.hpp"
#include "workspace/article/members.hpp"
#include "workspace/article_reader.hpp"
#include "workspace/folder_walk.hpp"
#include "workspace/index_rows.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace::index {

namespace fs = std::filesystem;
using article::ArticleMeta;
using infra::sqlite::Connection;
using infra::sqlite::Statement;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::workspace::index";

// The members' columns, then the mtime and the workspace folder, bound in that order.
const std::string& upsert_sql() {
  static const std::string sql = [] {
    std::string sql = "INSERT OR REPLACE INTO articles (" + member_columns() + ", mtime, workspace_dir) VALUES (";
    for (std::size_t i = 1; i <= article::kArticleMemberCount + 2; ++i) {
      sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
    }
    return sql + ")";
  }();
  return sql;
}
constexpr int kMtimeParameter = static_cast<int>(article::kArticleMemberCount) + 1;
constexpr int kFolderParameter = kMtimeParameter + 1;
constexpr std::string_view kDelete = "DELETE FROM articles WHERE workspace_dir = ?1 AND relative_path = ?2";

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& conn) : conn_(conn) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (open_) (void)conn_.execute("ROLLBACK");
  }

  AppResult<void> begin() {
    if (auto done = conn_.execute("BEGIN"); !done) return std::unexpected(step_failed("begin tx: ", done.error()));
    open_ = true;
    return {};
  }
  AppResult<void> commit() {
    if (auto done = conn_.execute("COMMIT"); !done) return std::unexpected(step_failed("commit tx: ", done.error()));
    open_ = false;
    return {};
  }

 private:
  Connection& conn_;
  bool open_ = false;
};

// Binds a member's value. Texts are bound in place: they stay put until the statement
// has run; a list's column text is copied.
AppResult<void> bind_member(Statement& stmt, int parameter, const std::string& text) {
  stmt.bind_in_place(parameter, std::string_view(text));
  return {};
}
AppResult<void> bind_member(Statement& stmt, int parameter, const std::optional<std::string>& text) {
  stmt.bind_in_place(parameter, text);
  return {};
}
AppResult<void> bind_member(Statement& stmt, int parameter, const std::optional<std::vector<std::string>>& list) {
  auto column = list_column(list);
  if (!column) return std::unexpected(column.error());
  stmt.bind(parameter, *column);
  return {};
}

// Writes the row of `meta` with the statement of `upsert_sql()`.
AppResult<void> run_upsert(Statement& stmt, const ArticleMeta& meta, std::int64_t mtime, const std::string& folder,
                           std::string_view step) {
  stmt.reset();
  AppResult<void> bound;
  article::for_each_member([&](const auto& m, std::size_t i) {
    if (bound) bound = bind_member(stmt, static_cast<int>(i) + 1, meta.*m.meta);
  });
  if (!bound) return bound;
  stmt.bind(kMtimeParameter, mtime).bind_in_place(kFolderParameter, std::string_view(folder));
  if (auto done = stmt.run(); !done) return std::unexpected(step_failed(step, done.error()));
  return {};
}

// One listing: the walk over the workspace, with the rows of the files it meets
// brought in line as it goes. Unchanged files are listed from their rows; changed ones
// are read on the reader's threads and written, in the order of the walk, as their
// results come in.
class Listing {
 public:
  Listing(Connection& conn, const fs::path& workspace, const std::string& folder, StoredRows& rows)
      : conn_(conn), workspace_(workspace), folder_(folder), rows_(rows) {}

  AppResult<void> run() {
    rows_.begin_listing();
    listed_.reserve(rows_.size());
    auto visit = [this](const MarkdownFile& found) { return this->visit(found); };
    // A workspace folder that is gone is walked as empty, so all its rows go.
    if (auto walked = walk_markdown_files(workspace_, visit); !walked) return std::unexpected(walked.error());
    if (auto written = write_reads(true); !written) return std::unexpected(written.error());
    if (auto removed = rows_.remove_unmet([this](std::string_view path) { return remove(path); }); !removed) {
      return std::unexpected(removed.error());
    }
    std::erase_if(listed_, [](const Listed& listed) { return listed.row == nullptr; });  // files not read
    return {};
  }

  // The rows of the articles listed, in the order of the walk.
  std::vector<const ArticleMeta*> walk_order() const {
    std::vector<const ArticleMeta*> order;
    order.reserve(listed_.size());
    for (const Listed& listed : listed_) order.push_back(listed.row);
    return order;
  }

  // Whether this listing changed no row and listed the rows of `before` in the same order.
  bool unchanged_since(const std::vector<const ArticleMeta*>& before) const {
    if (changed_ || listed_.size() != before.size()) return false;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (listed_[i].row != before[i]) return false;
    }
    return true;
  }

  // A write that failed for want of room stops the writing of rows, not the listing:
  // the articles are still listed from their files, and the caller keeps none of the
  // rows (see `full`).
  AppResult<void> unless_full(AppResult<void> written) {
    if (written || !conn_.last_failure_was_full()) return written;
    full_ = true;
    base::log::warn(kLogTarget, "the article index cannot be saved ({}); the articles are listed from their files",
                    written.error().message());
    return {};
  }

  // Whether the index could not be saved for want of room: the transaction is to be
  // rolled back, and nothing of this listing kept.
  bool full() const { return full_; }

  // The articles, newest first by `updated_at` text, equal ones in the order of the
  // walk. Ends the listing: the records it read are moved out, rows are copied.
  std::vector<ArticleMeta> newest_first() {
    std::stable_sort(listed_.begin(), listed_.end(),
                     [](const Listed& a, const Listed& b) { return a.record().updated_at > b.record().updated_at; });
    std::vector<ArticleMeta> articles;
    articles.reserve(listed_.size());
    for (const Listed& listed : listed_) {
      if (listed.read) {
        articles.push_back(std::move(*listed.read));
      } else {
        articles.push_back(*listed.row);
      }
    }
    listed_.clear();
    return articles;
  }

 private:
  AppResult<void> visit(const MarkdownFile& found) {
    Stored* stored = rows_.meet(found.relative);
    if (found.escapes) {
      // Logged in the order of the walk, after the failures of the files before it.
      if (auto written = write_reads(true); !written) return written;
      base::log::warn(kLogTarget, "failed to read {}: {}",
                      base::utf8::debug_quoted((workspace_ / found.native).native()),
                      paths::escapes_workspace().message());
      return {};
    }
    if (stored && stored->mtime == found.mtime) {
      listed_.push_back(Listed{&stored->meta, nullptr});
      return {};
    }
    if (!reader_) reader_.emplace(workspace_);
    const bool handed = reader_->add(found.folder_fd, found.native, found.name, found.metadata);
    reading_.push_back(Reading{listed_.size(), found.mtime});
    listed_.emplace_back();
    changed_ = true;
    return handed ? write_reads(false) : AppResult<void>{};
  }

  // Writes the rows of the files read so far, in order; with `all`, waits for every
  // file handed to the reader.
  AppResult<void> write_reads(bool all) {
    if (!reader_ || !reader_->waiting()) return {};
    reads_.clear();
    reader_->take(reads_, all);
    for (ArticleReader::Read& read : reads_) {
      const Reading reading = reading_.front();
      reading_.pop_front();
      if (!read.meta) {
        base::log::warn(kLogTarget, "failed to read {}: {}", base::utf8::debug_quoted(read.path.native()),
                        read.meta.error().message());
        continue;
      }
      if (auto written = upsert(*read.meta, reading.mtime); !written) return written;
      Listed& listed = listed_[reading.slot];
      listed.row = rows_.upsert(*read.meta, reading.mtime);
      // Kept apart from the row, which another file of the same relative path ("a\\b.md"
      // beside "a/b.md") may overwrite.
      listed.read = &read_.emplace_back(std::move(*read.meta));
    }
    return {};
  }

  AppResult<void> upsert(const ArticleMeta& meta, std::int64_t mtime) {
    if (full_) return {};
    if (!upsert_) {
      auto stmt = conn_.prepare(upsert_sql());
      if (!stmt) return std::unexpected(step_failed("upsert article: ", stmt.error()));
      upsert_ = std::move(*stmt);
    }
    return unless_full(run_upsert(*upsert_, meta, mtime, folder_, "upsert article: "));
  }

  AppResult<void> remove(std::string_view relative_path) {
    changed_ = true;
    if (full_) return {};
    if (!remove_) {
      auto stmt = conn_.prepare(kDelete);
      if (!stmt) return std::unexpected(step_failed("delete article: ", stmt.error()));
      remove_ = std::move(*stmt);
    }
    remove_->reset();
    remove_->bind(1, std::string_view(folder_)).bind(2, relative_path);
    auto done = remove_->run();
    return unless_full(done ? AppResult<void>{} : std::unexpected(step_failed("delete article: ", done.error())));
  }

  // One article of the listing: its row, and the record read by this listing when
  // its file was read (both null while it is being read, and when it could not be).
  struct Listed {
    const ArticleMeta* row = nullptr;
    ArticleMeta* read = nullptr;
    const ArticleMeta& record() const { return read ? *read : *row; }
  };
  // A file handed to the reader: where its article goes in the listing.
  struct Reading {
    std::size_t slot;
    std::int64_t mtime;
  };

  Connection& conn_;
  const fs::path& workspace_;
  const std::string& folder_;
  StoredRows& rows_;
  std::vector<Listed> listed_;  // in the order of the walk
  std::deque<ArticleMeta> read_;
  bool changed_ = false;  // a file was read or a row removed
  bool full_ = false;     // a write of the index failed for want of room
  std::deque<Reading> reading_;
  std::vector<ArticleReader::Read> reads_;  // taken from the reader, kept for their room
  std::optional<Statement> upsert_;
  std::optional<Statement> remove_;
  std::optional<ArticleReader> reader_;  // last, so that its threads stop first
};

// The rows of `folder` with the listing made from them: the cached ones while the
// database has not changed since they were kept, else the table's rows alone.
AppResult<CachedListing> kept_or_loaded(Connection& conn, const std::string& folder,
                                        std::unique_ptr<CachedListing>& cache) {
  auto stamp = read_stamp(conn);
  if (!stamp) return std::unexpected(stamp.error());
  std::unique_ptr<CachedListing> cached = std::move(cache);
  if (cached && cached->folder == folder && cached->stamp == *stamp) return std::move(*cached);
  auto rows = StoredRows::load(conn, folder);
  if (!rows) return std::unexpected(rows.error());
  return CachedListing{folder, {}, std::move(*rows), nullptr, {}};
}

}  // namespace

ListingCache::ListingCache() = default;
ListingCache::~ListingCache() = default;
ListingCache::ListingCache(ListingCache&&) noexcept = default;
ListingCache& ListingCache::operator=(ListingCache&&) noexcept = default;

AppResult<std::vector<ArticleMeta>> WorkspaceIndex::sync(Connection& conn, const fs::path& workspace) {
  ListingCache none;
  auto listed = sync(conn, workspace, none);
  if (!listed) return std::unexpected(listed.error());
  return **listed;
}

AppResult<SharedListing> WorkspaceIndex::sync(Connection& conn, const fs::path& workspace, ListingCache& cache) {
  const std::string folder = paths::path_text(workspace);
  Transaction tx(conn);
  if (auto begun = tx.begin(); !begun) return std::unexpected(begun.error());
  // Taken out of the cache: a listing that fails leaves it empty.
  auto kept = kept_or_loaded(conn, folder, cache.cached_);
  if (!kept) return std::unexpected(kept.error());
  Listing listing(conn, workspace, folder, kept->rows);
  if (auto listed = listing.run(); !listed) return std::unexpected(listed.error());
  if (!listing.full()) {
    if (auto committed = listing.unless_full(tx.commit()); !committed) return std::unexpected(committed.error());
  }
  // Rolled back: the rows kept in memory would not be the table's.
  if (listing.full()) return std::make_shared<const std::vector<ArticleMeta>>(listing.newest_first());
  // Nothing changed: the kept listing is handed out again rather than copied anew.
  if (!kept->listing || !listing.unchanged_since(kept->walk)) {
    kept->walk = listing.walk_order();
    kept->listing = std::make_shared<const std::vector<ArticleMeta>>(listing.newest_first());
  }
  SharedListing listed = kept->listing;
  if (auto stamp = read_stamp(conn)) {
    kept->stamp = *stamp;
    cache.cached_ = std::make_unique<CachedListing>(std::move(*kept));
  }
  return listed;
}

AppResult<void> WorkspaceIndex::update_article(Connection& conn, const fs::path& workspace,
                                               std::string_view relative_path) {
  const fs::path path = workspace / fs::path(std::string(relative_path));
  // One look at the metadata gives the row's modification time and the article's.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  auto read = article::read_article_at(AT_FDCWD, path.c_str(), path, workspace, &st);
  if (!read) return std::unexpected(read.error());
  const std::int64_t mtime = modified_seconds(&st);
  auto stmt = conn.prepare(upsert_sql());
  if (!stmt) return std::unexpected(step_failed("update article index: ", stmt.error()));
  return run_upsert(*stmt, read->meta, mtime, paths::path_text(workspace), "update article index: ");
}

AppResult<void> WorkspaceIndex::delete_article(Connection& conn, const fs::path& workspace,
                                               std::string_view relative_path) {
  auto stmt = conn.prepare(kDelete);
  if (!stmt) return std::unexpected(step_failed("delete article index: ", stmt.error()));
  stmt->bind(1, std::string_view(paths::path_text(workspace))).bind(2, relative_path);
  if (auto done = stmt->run(); !done) return std::unexpected(step_failed("delete article index: ", done.error()));
  return {};
}

}  // namespace postwren::workspace::index
