#include "workspace/index.hpp"

#include <algorithm>
#include <deque>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/json/write.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "workspace/article/file.hpp"
#include "workspace/article_reader.hpp"
#include "workspace/index_rows.hpp"
#include "workspace/markdown_walk.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace::index {

namespace fs = std::filesystem;
using article::ArticleMeta;
using infra::sqlite::Connection;
using infra::sqlite::Statement;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::workspace::index";

constexpr std::string_view kUpsert =
    "INSERT OR REPLACE INTO articles (id, relative_path, file_name, title, updated_at, source_url, cover, tags, "
    "category, summary, mtime, workspace_dir) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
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

AppResult<void> bind_upsert(Statement& stmt, const ArticleMeta& meta, std::int64_t mtime, const std::string& folder) {
  std::optional<std::string> tags;
  if (meta.tags) {
    auto text = base::json::write_compact(base::json::Value(*meta.tags));
    if (!text) return std::unexpected(AppError::json(text.error()));
    tags = std::move(*text);
  }
  stmt.reset();
  stmt.bind(1, std::string_view(meta.id))
      .bind(2, std::string_view(meta.relative_path))
      .bind(3, std::string_view(meta.file_name))
      .bind(4, std::string_view(meta.title))
      .bind(5, std::string_view(meta.updated_at))
      .bind(6, meta.source_url)
      .bind(7, meta.cover)
      .bind(8, tags)
      .bind(9, meta.category)
      .bind(10, meta.summary)
      .bind(11, mtime)
      .bind(12, std::string_view(folder));
  return {};
}

// Stable, by `updated_at` text descending. Positions are sorted and the records then
// put in place along the permutation's cycles, so each record moves about once.
void sort_newest_first(std::vector<ArticleMeta>& list) {
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return list[a].updated_at > list[b].updated_at; });
  // order[i] is the record that belongs at i.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    ArticleMeta held = std::move(list[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      list[at] = std::move(list[from]);
      order[at] = at;
      at = from;
    }
    list[at] = std::move(held);
    order[at] = at;
  }
}

// One listing: the walk over the workspace, with the rows of the files it meets
// brought in line as it goes. Unchanged files are listed from their rows; changed ones
// are read on the reader's threads and written, in the order of the walk, as their
// results come in.
class Listing {
 public:
  Listing(Connection& conn, const fs::path& workspace, const std::string& folder, StoredRows& rows)
      : conn_(conn), workspace_(workspace), folder_(folder), rows_(rows) {}

  // The articles in the order of the walk.
  AppResult<std::vector<ArticleMeta>> run() {
    rows_.begin_listing();
    listed_.reserve(rows_.size());
    auto visit = [this](const MarkdownFile& found) { return this->visit(found); };
    // A workspace folder that is gone is walked as empty, so all its rows go.
    if (auto walked = walk_markdown_files(workspace_, visit); !walked) return std::unexpected(walked.error());
    if (auto written = write_reads(true); !written) return std::unexpected(written.error());
    if (auto removed = rows_.remove_unmet([this](std::string_view path) { return remove(path); }); !removed) {
      return std::unexpected(removed.error());
    }
    drop_unread();
    return std::move(listed_);
  }

 private:
  AppResult<void> visit(const MarkdownFile& found) {
    Stored* stored = rows_.meet(found.relative);
    if (found.escapes) {
      // Logged in the order of the walk, after the failures of the files before it.
      if (auto written = write_reads(true); !written) return written;
      base::log::warn(kLogTarget, "failed to read {}: {}",
                       base::utf8::debug_quoted((workspace_ / found.native).native()),
                       paths::escapes_workspace().to_string());
      return {};
    }
    if (stored && stored->mtime == found.mtime) {
      listed_.push_back(stored->meta);
      return {};
    }
    if (!reader_) reader_.emplace(workspace_);
    const std::string_view name = found.name;
    reader_->add(found.folder_fd, found.native.substr(0, found.native.size() - name.size()), found.name,
                 workspace_ / found.native, found.metadata);
    reading_.push_back(Reading{listed_.size(), found.mtime});
    listed_.emplace_back();
    return write_reads(false);
  }

  // Writes the rows of the files read so far, in order; with `all`, waits for every
  // file handed to the reader.
  AppResult<void> write_reads(bool all) {
    while (reader_ && (all ? reader_->waiting() : reader_->ready())) {
      auto read = reader_->take();
      const Reading reading = reading_.front();
      reading_.pop_front();
      if (!read.meta) {
        base::log::warn(kLogTarget, "failed to read {}: {}", base::utf8::debug_quoted(read.path.native()),
                         read.meta.error().to_string());
        unread_.push_back(reading.slot);
        continue;
      }
      if (auto written = upsert(*read.meta, reading.mtime); !written) return written;
      rows_.upsert(*read.meta, reading.mtime);
      listed_[reading.slot] = std::move(*read.meta);
    }
    return {};
  }

  AppResult<void> upsert(const ArticleMeta& meta, std::int64_t mtime) {
    if (!upsert_) {
      auto stmt = conn_.prepare(kUpsert);
      if (!stmt) return std::unexpected(step_failed("upsert article: ", stmt.error()));
      upsert_ = std::move(*stmt);
    }
    if (auto bound = bind_upsert(*upsert_, meta, mtime, folder_); !bound) return bound;
    if (auto done = upsert_->run(); !done) return std::unexpected(step_failed("upsert article: ", done.error()));
    return {};
  }

  AppResult<void> remove(std::string_view relative_path) {
    if (!remove_) {
      auto stmt = conn_.prepare(kDelete);
      if (!stmt) return std::unexpected(step_failed("delete article: ", stmt.error()));
      remove_ = std::move(*stmt);
    }
    remove_->reset();
    remove_->bind(1, std::string_view(folder_)).bind(2, relative_path);
    if (auto done = remove_->run(); !done) return std::unexpected(step_failed("delete article: ", done.error()));
    return {};
  }

  // Leaves out the files that could not be read.
  void drop_unread() {
    if (unread_.empty()) return;
    std::size_t kept = 0;
    auto next_unread = unread_.begin();
    for (std::size_t i = 0; i < listed_.size(); ++i) {
      if (next_unread != unread_.end() && *next_unread == i) {
        ++next_unread;
        continue;
      }
      if (kept != i) listed_[kept] = std::move(listed_[i]);
      ++kept;
    }
    listed_.resize(kept);
  }

  // A file handed to the reader: where its article goes in the listing.
  struct Reading {
    std::size_t slot;
    std::int64_t mtime;
  };

  Connection& conn_;
  const fs::path& workspace_;
  const std::string& folder_;
  StoredRows& rows_;
  std::vector<ArticleMeta> listed_;
  std::deque<Reading> reading_;
  std::vector<std::size_t> unread_;  // slots, ascending
  std::optional<Statement> upsert_;
  std::optional<Statement> remove_;
  std::optional<ArticleReader> reader_;  // last, so that its threads stop first
};

// The rows of `folder`: the cached ones while the database has not changed since
// they were kept, else the table's.
AppResult<StoredRows> rows_of(Connection& conn, const std::string& folder, std::unique_ptr<CachedListing>& cache) {
  auto stamp = read_stamp(conn);
  if (!stamp) return std::unexpected(stamp.error());
  std::unique_ptr<CachedListing> cached = std::move(cache);
  if (cached && cached->folder == folder && cached->stamp == *stamp) return std::move(cached->rows);
  return StoredRows::load(conn, folder);
}

}  // namespace

ListingCache::ListingCache() = default;
ListingCache::~ListingCache() = default;
ListingCache::ListingCache(ListingCache&&) noexcept = default;
ListingCache& ListingCache::operator=(ListingCache&&) noexcept = default;

AppResult<std::vector<ArticleMeta>> WorkspaceIndex::sync(Connection& conn, const fs::path& workspace) {
  ListingCache none;
  return sync(conn, workspace, none);
}

AppResult<std::vector<ArticleMeta>> WorkspaceIndex::sync(Connection& conn, const fs::path& workspace,
                                                         ListingCache& cache) {
  const std::string folder = paths::path_text(workspace);
  Transaction tx(conn);
  if (auto begun = tx.begin(); !begun) return std::unexpected(begun.error());
  // Taken out of the cache: a listing that fails leaves it empty.
  auto rows = rows_of(conn, folder, cache.cached_);
  if (!rows) return std::unexpected(rows.error());
  auto listed = Listing(conn, workspace, folder, *rows).run();
  if (!listed) return std::unexpected(listed.error());
  if (auto committed = tx.commit(); !committed) return std::unexpected(committed.error());
  if (auto stamp = read_stamp(conn)) {
    cache.cached_ = std::make_unique<CachedListing>(CachedListing{folder, *stamp, std::move(*rows)});
  }
  sort_newest_first(*listed);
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
  auto stmt = conn.prepare(kUpsert);
  if (!stmt) return std::unexpected(step_failed("update article index: ", stmt.error()));
  if (auto bound = bind_upsert(*stmt, read->meta, mtime, paths::path_text(workspace)); !bound) return bound;
  if (auto done = stmt->run(); !done) return std::unexpected(step_failed("update article index: ", done.error()));
  return {};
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
