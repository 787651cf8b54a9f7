#include "workspace/index.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/json/write.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "workspace/article/file.hpp"
#include "workspace/markdown_walk.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace::index {

namespace fs = std::filesystem;
using article::ArticleMeta;
using infra::sqlite::Connection;
using infra::sqlite::Statement;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::workspace::index";

// The rows of a workspace with everything the listing needs, read in one pass: an
// unchanged file is listed from here (a lookup by id per file would cost more than the
// stat of the file itself).
constexpr std::string_view kSelectExisting =
    "SELECT id, relative_path, file_name, title, updated_at, source_url, cover, tags, category, summary, mtime "
    "FROM articles WHERE workspace_dir = ?1";
constexpr std::string_view kUpsert =
    "INSERT OR REPLACE INTO articles (id, relative_path, file_name, title, updated_at, source_url, cover, tags, "
    "category, summary, mtime, workspace_dir) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr std::string_view kDelete = "DELETE FROM articles WHERE workspace_dir = ?1 AND relative_path = ?2";

AppError step_failed(std::string_view prefix, const std::string& cause) {
  return AppError::path_resolution(std::string(prefix) + cause);
}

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

// Splits the compact form this index writes, ["a","b"], when no tag needs
// unescaping; nothing for any other text.
std::optional<std::vector<std::string>> split_compact_tags(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::vector<std::string> tags;
  std::string_view rest = text.substr(1, text.size() - 2);
  while (!rest.empty()) {
    const std::size_t close = rest.front() == '"' ? rest.find('"', 1) : std::string_view::npos;
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view tag = rest.substr(1, close - 1);
    if (std::any_of(tag.begin(), tag.end(), [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; })) {
      return std::nullopt;
    }
    tags.emplace_back(tag);
    rest.remove_prefix(close + 1);
    if (rest.empty()) break;
    if (rest.size() == 1 || rest.front() != ',') return std::nullopt;
    rest.remove_prefix(1);
  }
  return tags;
}

// The tags column: a JSON array of strings, else absent.
std::optional<std::vector<std::string>> tags_from_column(std::string_view text) {
  if (!base::utf8::is_valid(text)) return std::nullopt;
  if (auto tags = split_compact_tags(text)) return tags;
  auto list = base::json::read_text<std::vector<std::string>>(text);
  if (!list) return std::nullopt;
  return std::move(*list);
}

ArticleMeta meta_from_row(const Statement& row) {
  ArticleMeta meta;
  meta.id = row.column_text(0);
  meta.relative_path = row.column_text(1);
  meta.file_name = row.column_text(2);
  meta.title = row.column_text(3);
  meta.updated_at = row.column_text(4);
  meta.source_url = row.column_optional_text(5);
  meta.cover = row.column_optional_text(6);
  if (auto tags = row.column_optional_text(7)) meta.tags = tags_from_column(*tags);
  meta.category = row.column_optional_text(8);
  meta.summary = row.column_optional_text(9);
  return meta;
}

struct Stored {
  ArticleMeta meta;
  std::int64_t mtime;
};

// The rows of a workspace. `unseen` finds the rows whose files the walk has not met
// yet by relative path; its keys view the rows' own paths, which a deque never moves.
struct StoredRows {
  std::deque<Stored> rows;
  std::unordered_map<std::string_view, std::size_t> unseen;

  // The row of a file the walk meets, which then no longer counts as unseen (so a
  // second name with the same key, "a\\b.md" beside "a/b.md", finds none).
  Stored* take(std::string_view relative) {
    auto it = unseen.find(relative);
    if (it == unseen.end()) return nullptr;
    Stored* row = &rows[it->second];
    unseen.erase(it);
    return row;
  }
};

AppResult<StoredRows> load_existing(Connection& conn, const std::string& folder) {
  auto stmt = conn.prepare(kSelectExisting);
  if (!stmt) return std::unexpected(step_failed("prepare select: ", stmt.error()));
  stmt->bind(1, std::string_view(folder));
  StoredRows existing;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(step_failed("collect existing: ", row.error()));
    if (!*row) break;
    const Stored& stored = existing.rows.emplace_back(Stored{meta_from_row(*stmt), stmt->column_int64(10)});
    existing.unseen[stored.meta.relative_path] = existing.rows.size() - 1;
  }
  return existing;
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

}  // namespace

AppResult<std::vector<ArticleMeta>> WorkspaceIndex::sync(Connection& conn, const fs::path& workspace) {
  const std::string folder = paths::path_text(workspace);
  Transaction tx(conn);
  if (auto begun = tx.begin(); !begun) return std::unexpected(begun.error());

  auto existing = load_existing(conn, folder);
  if (!existing) return std::unexpected(existing.error());

  std::vector<ArticleMeta> listed;
  listed.reserve(existing->rows.size());
  std::optional<Statement> upsert;

  auto visit = [&](const MarkdownFile& found) -> AppResult<void> {
    Stored* stored = existing->take(found.relative);
    if (found.escapes) {
      base::log::warn(kLogTarget, "failed to read {}: {}",
                       base::utf8::debug_quoted((workspace / found.native).native()),
                       paths::escapes_workspace().to_string());
      return {};
    }
    if (stored && stored->mtime == found.mtime) {
      listed.push_back(std::move(stored->meta));
      return {};
    }
    const fs::path path = workspace / found.native;
    auto read = article::read_article_at(found.folder_fd, found.name, path, workspace, found.metadata);
    if (!read) {
      base::log::warn(kLogTarget, "failed to read {}: {}", base::utf8::debug_quoted(path.native()),
                       read.error().to_string());
      return {};
    }
    if (!upsert) {
      auto stmt = conn.prepare(kUpsert);
      if (!stmt) return std::unexpected(step_failed("upsert article: ", stmt.error()));
      upsert = std::move(*stmt);
    }
    if (auto bound = bind_upsert(*upsert, read->meta, found.mtime, folder); !bound) return bound;
    if (auto done = upsert->run(); !done) return std::unexpected(step_failed("upsert article: ", done.error()));
    listed.push_back(std::move(read->meta));
    return {};
  };
  // A workspace folder that is gone is walked as empty, so all its rows go.
  if (auto walked = walk_markdown_files(workspace, visit); !walked) return std::unexpected(walked.error());

  std::optional<Statement> remove;
  for (const auto& row : existing->unseen) {
    if (!remove) {
      auto stmt = conn.prepare(kDelete);
      if (!stmt) return std::unexpected(step_failed("delete article: ", stmt.error()));
      remove = std::move(*stmt);
    }
    remove->reset();
    remove->bind(1, std::string_view(folder)).bind(2, row.first);
    if (auto done = remove->run(); !done) return std::unexpected(step_failed("delete article: ", done.error()));
  }
  if (auto committed = tx.commit(); !committed) return std::unexpected(committed.error());

  sort_newest_first(listed);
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
