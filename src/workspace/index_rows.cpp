#include "workspace/index_rows.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/json/record_reader.hpp"
#include "base/json/text_writer.hpp"
#include "base/utf8.hpp"
#include "workspace/article/members.hpp"

namespace postwren::workspace::index {

using article::ArticleMeta;
using infra::sqlite::Connection;
using infra::sqlite::Statement;

namespace {

// The rows of a workspace with everything the listing needs, read in one pass: an
// unchanged file is listed from here (a lookup by id per file would cost more than the
// stat of the file itself). The members' columns come first, then the mtime.
const std::string& select_existing() {
  static const std::string sql = "SELECT " + member_columns() + ", mtime FROM articles WHERE workspace_dir = ?1";
  return sql;
}
constexpr int kMtimeColumn = static_cast<int>(article::kArticleMemberCount);
constexpr std::string_view kSelectStamp = "SELECT (SELECT data_version FROM pragma_data_version), total_changes()";

// Whether an item is written into a list column as it stands between quotes: no
// character the JSON writer escapes, and valid UTF-8 (which it requires).
bool writes_unescaped(std::string_view item) {
  return std::none_of(item.begin(), item.end(),
                      [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }) &&
         base::utf8::is_valid(item);
}

// Splits the compact form this index writes, ["a","b"], when no item needs
// unescaping; nothing for any other text.
std::optional<std::vector<std::string>> split_compact_list(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::vector<std::string> items;
  std::string_view rest = text.substr(1, text.size() - 2);
  while (!rest.empty()) {
    const std::size_t close = rest.front() == '"' ? rest.find('"', 1) : std::string_view::npos;
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view item = rest.substr(1, close - 1);
    if (std::any_of(item.begin(), item.end(),
                    [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; })) {
      return std::nullopt;
    }
    items.emplace_back(item);
    rest.remove_prefix(close + 1);
    if (rest.empty()) break;
    if (rest.size() == 1 || rest.front() != ',') return std::nullopt;
    rest.remove_prefix(1);
  }
  return items;
}

// A list column: a JSON array of strings, else absent.
std::optional<std::vector<std::string>> list_from_column(std::string_view text) {
  if (!base::utf8::is_valid(text)) return std::nullopt;
  if (auto items = split_compact_list(text)) return items;
  auto list = base::json::read_text<std::vector<std::string>>(text);
  if (!list) return std::nullopt;
  return std::move(*list);
}

// A member's value from its column.
void read_column(const Statement& row, int column, std::string& out) { out = row.column_text(column); }
void read_column(const Statement& row, int column, std::optional<std::string>& out) {
  out = row.column_optional_text(column);
}
void read_column(const Statement& row, int column, std::optional<std::vector<std::string>>& out) {
  if (auto text = row.column_optional_text(column)) out = list_from_column(*text);
}

ArticleMeta meta_from_row(const Statement& row) {
  ArticleMeta meta;
  article::for_each_member(
      [&](const auto& m, std::size_t column) { read_column(row, static_cast<int>(column), meta.*m.meta); });
  return meta;
}

}  // namespace

const std::string& member_columns() {
  static const std::string columns = [] {
    std::string columns;
    article::for_each_member([&columns](const auto& m, std::size_t i) {
      if (i > 0) columns += ", ";
      columns += m.column;
    });
    return columns;
  }();
  return columns;
}

AppResult<std::optional<std::string>> list_column(const std::optional<std::vector<std::string>>& list) {
  if (!list) return std::nullopt;
  if (std::all_of(list->begin(), list->end(), writes_unescaped)) {
    // What the JSON writer gives, without building a JSON value per article.
    std::string text = "[";
    for (const std::string& item : *list) {
      if (text.size() > 1) text += ',';
      text += '"';
      text += item;
      text += '"';
    }
    text += ']';
    return text;
  }
  auto text = base::json::write_compact(base::json::Value(*list));
  if (!text) return std::unexpected(AppError::json(text.error()));
  return std::move(*text);
}

AppError step_failed(std::string_view prefix, const std::string& cause) {
  return AppError::path_resolution(std::string(prefix) + cause);
}

void StoredRows::begin_listing() {
  for (auto& [path, row] : by_path_) row.met = false;
}

Stored* StoredRows::meet(std::string_view relative) {
  auto it = by_path_.find(relative);
  if (it == by_path_.end() || it->second.met) return nullptr;
  it->second.met = true;
  return &it->second;
}

const ArticleMeta* StoredRows::upsert(ArticleMeta meta, std::int64_t mtime) {
  auto [it, added] = by_path_.try_emplace(meta.relative_path);
  const bool met = added || it->second.met;
  it->second = Stored{std::move(meta), mtime, met};
  return &it->second.meta;
}

AppResult<void> StoredRows::remove_unmet(const std::function<AppResult<void>(std::string_view)>& remove) {
  for (auto it = by_path_.begin(); it != by_path_.end();) {
    if (it->second.met) {
      ++it;
      continue;
    }
    if (auto removed = remove(it->first); !removed) return removed;
    it = by_path_.erase(it);
  }
  return {};
}

AppResult<StoredRows> StoredRows::load(Connection& conn, const std::string& folder) {
  auto stmt = conn.prepare(select_existing());
  if (!stmt) return std::unexpected(step_failed("prepare select: ", stmt.error()));
  stmt->bind(1, std::string_view(folder));
  StoredRows existing;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(step_failed("collect existing: ", row.error()));
    if (!*row) break;
    ArticleMeta meta = meta_from_row(*stmt);
    std::string key = meta.relative_path;
    existing.by_path_.insert_or_assign(std::move(key), Stored{std::move(meta), stmt->column_int64(kMtimeColumn)});
  }
  return existing;
}

AppResult<DatabaseStamp> read_stamp(Connection& conn) {
  auto stmt = conn.prepare(kSelectStamp);
  if (!stmt) return std::unexpected(step_failed("read data version: ", stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(step_failed("read data version: ", row.error()));
  if (!*row) return std::unexpected(step_failed("read data version: ", "no row"));
  return DatabaseStamp{stmt->column_int64(0), stmt->column_int64(1)};
}

}  // namespace postwren::workspace::index
