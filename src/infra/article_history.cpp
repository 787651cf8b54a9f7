/*
 * Stores article snapshots as rows in SQLite and reads them back newest first. An editor save goes
 * through save_and_prune: save compares the text with the newest row and inserts only when it
 * differs, then prune trims the path's older rows. Statements without result rows share the run
 * helper, while list and get_by_id step through theirs and turn rows into records with from_row.
 * There is no state here besides the caller's connection, and no transaction is opened, so a
 * caller that needs several steps to succeed or fail together must open one.
 */
#include "infra/article_history.hpp"

#include <nlohmann/json.hpp>

#include "base/json/form.hpp"
#include "base/random.hpp"
#include "base/timestamp.hpp"

namespace postwren::infra::article_history {

namespace {

// Versions with equal time stamps are ordered by insertion, the later one newer.
constexpr std::string_view kList =
    "SELECT id, relative_path, content, created_at, created_by FROM article_history "
    "WHERE relative_path = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2";
// The columns stand in the same order as in kList, because from_row reads both results by
// position.
constexpr std::string_view kGetById =
    "SELECT id, relative_path, content, created_at, created_by FROM article_history WHERE id = ?1";
constexpr std::string_view kInsert =
    "INSERT INTO article_history (id, relative_path, content, created_at, created_by) VALUES (?1, ?2, ?3, ?4, ?5)";
// The inner query must sort just as kList does, or prune would delete versions that list still
// shows. With keep 2 and versions made at 10:00, 11:00 and 12:00, it picks 12:00 and 11:00, and
// the 10:00 row goes. A keep of 0 deletes every version of the path; a negative one deletes none,
// since SQLite reads a negative LIMIT as no limit.
constexpr std::string_view kPrune =
    "DELETE FROM article_history WHERE relative_path = ?1 AND id NOT IN ("
    "SELECT id FROM article_history WHERE relative_path = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2)";
constexpr std::string_view kDeleteById = "DELETE FROM article_history WHERE id = ?1";
// Leaves created_at alone, so versions that join an existing history are sorted in among its rows
// by time.
constexpr std::string_view kRenamePath = "UPDATE article_history SET relative_path = ?1 WHERE relative_path = ?2";
constexpr std::string_view kDeleteByPath = "DELETE FROM article_history WHERE relative_path = ?1";

AppError failed(std::string_view prefix, const std::string& cause) {
  return AppError::path_resolution(std::string(prefix) + cause);
}

// Positions follow the SELECT lists above: a column added in the middle there shifts every index
// after it here.
ArticleHistoryRecord from_row(const sqlite::Statement& row) {
  return ArticleHistoryRecord{row.column_text(0), row.column_text(1), row.column_text(2), row.column_text(3),
                              row.column_optional_text(4)};
}

// Runs a statement that returns no rows.
template <class Bind>
AppResult<void> run(sqlite::Connection& conn, std::string_view sql, std::string_view prefix, Bind bind) {
  // Prepares, binds and runs in one call, so the views a caller binds stay alive until the
  // statement is done. A failure to prepare and a failure to run carry the same prefix.
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(failed(prefix, stmt.error()));
  bind(*stmt);
  if (auto done = stmt->run(); !done) return std::unexpected(failed(prefix, done.error()));
  return {};
}

const base::json::Form<ArticleHistoryRecord>& record_form() {
  using R = ArticleHistoryRecord;
  static const auto form = std::move(base::json::Form<R>("ArticleHistoryRecord")
                                         .required("id", &R::id)
                                         .required("relative_path", &R::relative_path)
                                         .required("content", &R::content)
                                         .required("created_at", &R::created_at)
                                         .optional("created_by", &R::created_by)
                                         .omit_when_absent(&R::created_by));
  return form;
}

}  // namespace

base::json::Value to_value(const ArticleHistoryRecord& record) { return record_form().write(record); }

AppResult<std::vector<ArticleHistoryRecord>> list(sqlite::Connection& conn, std::string_view path, std::int64_t limit) {
  auto stmt = conn.prepare(kList);
  if (!stmt) return std::unexpected(failed("prepare list article history: ", stmt.error()));
  stmt->bind(1, path).bind(2, limit);
  std::vector<ArticleHistoryRecord> out;
  while (true) {
    // A step has three outcomes: an error, true for a row, false at the end. An error part way
    // drops the rows already gathered, so a caller never gets a shortened list as a success.
    auto row = stmt->step();
    if (!row) return std::unexpected(failed("map article history: ", row.error()));
    if (!*row) break;
    out.push_back(from_row(*stmt));
  }
  return out;
}

AppResult<ArticleHistoryRecord> save(sqlite::Connection& conn, std::string_view path, std::string_view content,
                                     const std::optional<std::string>& creator) {
  auto newest = list(conn, path, 1);
  if (!newest) return std::unexpected(newest.error());
  // Compares with the newest version alone: saving A, B, A stores three rows, saving A, A stores
  // one. When the text matches, `creator` is ignored and the returned record keeps the creator and
  // time it was stored with.
  if (!newest->empty() && newest->front().content == content) return std::move(newest->front());

  // The time is always written in UTC because created_at is sorted as text; mixed offsets would
  // break the newest-first order. The finished record is both bound and returned, so nothing has
  // to be read back.
  ArticleHistoryRecord record{base::random::uuid_v4(), std::string(path), std::string(content),
                              base::timestamp::rfc3339(base::timestamp::now(), base::timestamp::Zone::PlusZero),
                              creator};
  auto inserted = run(conn, kInsert, "insert article history: ", [&](sqlite::Statement& s) {
    s.bind(1, std::string_view(record.id))
        .bind(2, std::string_view(record.relative_path))
        .bind(3, std::string_view(record.content))
        .bind(4, std::string_view(record.created_at))
        .bind(5, record.created_by);
  });
  if (!inserted) return std::unexpected(inserted.error());
  return record;
}

AppResult<void> prune(sqlite::Connection& conn, std::string_view path, std::int64_t keep) {
  return run(conn, kPrune, "prune article history: ", [&](sqlite::Statement& s) { s.bind(1, path).bind(2, keep); });
}

AppResult<ArticleHistoryRecord> save_and_prune(sqlite::Connection& conn, std::string_view path,
                                               std::string_view content, const std::optional<std::string>& creator) {
  auto saved = save(conn, path, content, creator);
  if (!saved) return saved;
  // Runs even when save stored nothing. Saving the same text again after a failed prune therefore
  // just repeats the prune, as long as that version is still the newest.
  if (auto pruned = prune(conn, path, kVersionsKept); !pruned) return std::unexpected(pruned.error());
  return saved;
}

AppResult<void> delete_by_id(sqlite::Connection& conn, std::string_view id) {
  return run(conn, kDeleteById, "delete article history: ", [&](sqlite::Statement& s) { s.bind(1, id); });
}

AppResult<std::optional<ArticleHistoryRecord>> get_by_id(sqlite::Connection& conn, std::string_view id) {
  auto stmt = conn.prepare(kGetById);
  if (!stmt) return std::unexpected(failed("prepare get article history: ", stmt.error()));
  stmt->bind(1, id);
  auto row = stmt->step();
  if (!row) return std::unexpected(failed("read article history by id: ", row.error()));
  // A missing id is a success with an empty optional, kept apart from a failed read.
  if (!*row) return std::optional<ArticleHistoryRecord>{};
  return std::optional<ArticleHistoryRecord>{from_row(*stmt)};
}

// The arguments run from old to new, but the statement takes the new path as ?1 and the old one as
// ?2; swapping the binds would move the history the wrong way.
AppResult<void> rename_path(sqlite::Connection& conn, std::string_view old_path, std::string_view new_path) {
  return run(conn, kRenamePath,
             "rename article history path: ", [&](sqlite::Statement& s) { s.bind(1, new_path).bind(2, old_path); });
}

AppResult<void> delete_by_path(sqlite::Connection& conn, std::string_view path) {
  return run(conn, kDeleteByPath, "delete article history by path: ", [&](sqlite::Statement& s) { s.bind(1, path); });
}

}  // namespace postwren::infra::article_history
