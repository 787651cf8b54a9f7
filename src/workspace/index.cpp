#include "workspace/index.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "infra/json/write.hpp"
#include "infra/log.hpp"
#include "infra/timestamp.hpp"
#include "infra/utf8.hpp"
#include "workspace/article/file.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace::index {

namespace fs = std::filesystem;
using article::ArticleMeta;
using infra::sqlite::Connection;
using infra::sqlite::Statement;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::workspace::index";

constexpr std::string_view kSelectExisting = "SELECT id, relative_path, mtime FROM articles WHERE workspace_dir = ?1";
constexpr std::string_view kLoadById =
    "SELECT id, relative_path, file_name, title, updated_at, source_url, cover, tags, category, summary "
    "FROM articles WHERE id = ?1";
constexpr std::string_view kUpsert =
    "INSERT OR REPLACE INTO articles (id, relative_path, file_name, title, updated_at, source_url, cover, tags, "
    "category, summary, mtime, workspace_dir) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr std::string_view kDelete = "DELETE FROM articles WHERE workspace_dir = ?1 AND relative_path = ?2";

AppError step_failed(std::string_view prefix, const std::string& cause) {
  return AppError::path_resolution(std::string(prefix) + cause);
}

// The modification time in whole seconds (towards the past); the current time when
// the metadata cannot be read.
std::int64_t mtime_seconds(const struct stat* st) {
  if (st) return static_cast<std::int64_t>(st->st_mtim.tv_sec);
  return infra::timestamp::now().seconds;
}

std::int64_t mtime_seconds(const fs::path& path) {
  struct stat st;
  return mtime_seconds(::stat(path.c_str(), &st) == 0 ? &st : nullptr);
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
    auto text = infra::json::write_compact(infra::json::Value(*meta.tags));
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

ArticleMeta meta_from_row(const Statement& row) {
  ArticleMeta meta;
  meta.id = row.column_text(0);
  meta.relative_path = row.column_text(1);
  meta.file_name = row.column_text(2);
  meta.title = row.column_text(3);
  meta.updated_at = row.column_text(4);
  meta.source_url = row.column_optional_text(5);
  meta.cover = row.column_optional_text(6);
  if (auto tags = row.column_optional_text(7)) {
    if (auto list = infra::json::read_text<std::vector<std::string>>(*tags)) meta.tags = std::move(*list);
  }
  meta.category = row.column_optional_text(8);
  meta.summary = row.column_optional_text(9);
  return meta;
}

// One Markdown file met by the walk.
struct Found {
  std::string native;    // the relative path as the file system has it
  std::string relative;  // as text, "/" separators: the row's key
  std::int64_t mtime;
  // A symbolic link whose target lies outside the workspace: listed as unreadable.
  bool escapes;
};

// Walks a folder depth first in the order the file system lists it, without
// following links to folders. Folders that cannot be opened are skipped.
class Walker {
 public:
  Walker(const fs::path& root, std::function<AppResult<void>(const Found&)> visit)
      : root_(root), visit_(std::move(visit)) {
    std::error_code ec;
    canonical_root_ = fs::canonical(root, ec);
  }

  AppResult<void> run() {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    return walk(fd, "");
  }

 private:
  AppResult<void> walk(int fd, const std::string& prefix) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return {};
    }
    AppResult<void> result;
    while (result) {
      errno = 0;
      dirent* e = ::readdir(dir);
      if (!e) break;
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      std::string relative = prefix + std::string(name);
      // The kind is not looked at: a folder named x.md counts and then fails to read.
      if (paths::has_markdown_extension(name)) {
        struct stat st;
        const bool known = ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0;
        Found found{relative, infra::utf8::lossy(relative), mtime_seconds(known ? &st : nullptr),
                    type == DT_LNK && escapes(relative)};
        std::replace(found.relative.begin(), found.relative.end(), '\\', '/');
        result = visit_(found);
      }
      if (result && type == DT_DIR) {
        int child = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) result = walk(child, relative + "/");
      }
    }
    ::closedir(dir);
    return result;
  }

  bool escapes(const std::string& relative) const {
    std::error_code ec;
    fs::path target = fs::canonical(root_ / relative, ec);
    return !ec && (canonical_root_.empty() || !paths::starts_with(target, canonical_root_));
  }

  fs::path root_;
  fs::path canonical_root_;
  std::function<AppResult<void>(const Found&)> visit_;
};

struct Stored {
  std::string id;
  std::int64_t mtime;
};

AppResult<std::unordered_map<std::string, Stored>> load_existing(Connection& conn, const std::string& folder) {
  auto stmt = conn.prepare(kSelectExisting);
  if (!stmt) return std::unexpected(step_failed("prepare select: ", stmt.error()));
  stmt->bind(1, std::string_view(folder));
  std::unordered_map<std::string, Stored> existing;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(step_failed("collect existing: ", row.error()));
    if (!*row) break;
    existing.insert_or_assign(stmt->column_text(1), Stored{stmt->column_text(0), stmt->column_int64(2)});
  }
  return existing;
}

}  // namespace

AppResult<std::vector<ArticleMeta>> WorkspaceIndex::sync(Connection& conn, const fs::path& workspace) {
  const std::string folder = paths::path_text(workspace);
  Transaction tx(conn);
  if (auto begun = tx.begin(); !begun) return std::unexpected(begun.error());

  auto existing = load_existing(conn, folder);
  if (!existing) return std::unexpected(existing.error());

  std::unordered_set<std::string> seen;
  std::vector<ArticleMeta> listed;
  std::optional<Statement> load_by_id;
  std::optional<Statement> upsert;

  auto visit = [&](const Found& found) -> AppResult<void> {
    seen.insert(found.relative);
    const fs::path path = workspace / found.native;
    if (found.escapes) {
      infra::log::warn(kLogTarget, "failed to read {}: {}", infra::utf8::debug_quoted(path.native()),
                       paths::escapes_workspace().to_string());
      return {};
    }
    auto stored = existing->find(found.relative);
    if (stored != existing->end() && stored->second.mtime == found.mtime) {
      if (!load_by_id) {
        auto stmt = conn.prepare(kLoadById);
        if (!stmt) return std::unexpected(step_failed("prepare load by id: ", stmt.error()));
        load_by_id = std::move(*stmt);
      }
      load_by_id->reset();
      load_by_id->bind(1, std::string_view(stored->second.id));
      auto row = load_by_id->step();
      if (!row) return std::unexpected(step_failed("load by id: ", row.error()));
      if (!*row) return std::unexpected(step_failed("load by id: ", "Query returned no rows"));
      listed.push_back(meta_from_row(*load_by_id));
      return {};
    }
    auto read = article::read_article(path, workspace);
    if (!read) {
      infra::log::warn(kLogTarget, "failed to read {}: {}", infra::utf8::debug_quoted(path.native()),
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
  if (paths::exists(workspace)) {
    if (auto walked = Walker(workspace, visit).run(); !walked) return std::unexpected(walked.error());
  }

  std::optional<Statement> remove;
  for (const auto& [relative, stored] : *existing) {
    if (seen.contains(relative)) continue;
    if (!remove) {
      auto stmt = conn.prepare(kDelete);
      if (!stmt) return std::unexpected(step_failed("delete article: ", stmt.error()));
      remove = std::move(*stmt);
    }
    remove->reset();
    remove->bind(1, std::string_view(folder)).bind(2, std::string_view(relative));
    if (auto done = remove->run(); !done) return std::unexpected(step_failed("delete article: ", done.error()));
  }
  if (auto committed = tx.commit(); !committed) return std::unexpected(committed.error());

  std::stable_sort(listed.begin(), listed.end(),
                   [](const ArticleMeta& a, const ArticleMeta& b) { return a.updated_at > b.updated_at; });
  return listed;
}

AppResult<void> WorkspaceIndex::update_article(Connection& conn, const fs::path& workspace,
                                               std::string_view relative_path) {
  const fs::path path = workspace / fs::path(std::string(relative_path));
  if (!paths::exists(path)) return {};
  auto read = article::read_article(path, workspace);
  if (!read) return std::unexpected(read.error());
  const std::int64_t mtime = mtime_seconds(path);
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
