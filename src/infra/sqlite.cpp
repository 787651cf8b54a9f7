/*
 * Wraps SQLite connections and prepared statements in owning, movable objects that report failures
 * as message texts. A connection is opened, prepares a statement, and the statement is bound,
 * stepped and read column by column; `reset` readies it for another round. A statement also keeps
 * its connection's raw handle, from which it fetches error messages, so it should not be stepped
 * after the connection closes.
 */
#include "infra/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace postwren::infra::sqlite {

// Emptying the source leaves one owner, so the statement is finalized once.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Parameter indexes start at 1, whereas the column indexes below start at 0.
Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may go away after the call. A view
  // with a null data pointer binds NULL, not an empty text.
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  if (!text) return bind_null(index);
  return bind(index, std::string_view(*text));
}

Statement& Statement::bind_in_place(int index, std::string_view text) {
  // SQLITE_STATIC makes no copy: the bytes must stay alive and unchanged until the parameter is
  // bound again, `reset` clears it or the statement is finalized.
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  return *this;
}

// The text inside the optional is bound without a copy, so a temporary must not be passed here.
Statement& Statement::bind_in_place(int index, const std::optional<std::string>& text) {
  if (!text) return bind_null(index);
  return bind_in_place(index, std::string_view(*text));
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

std::expected<bool, std::string> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(std::string(sqlite3_errmsg(db_)));
}

// Steps to the end and discards any rows, so a statement that returns rows also runs to
// completion.
std::expected<void, std::string> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  // Resetting alone would keep the old values, so they are cleared too; a parameter not bound
  // again is NULL in the next run. The result of sqlite3_reset only repeats a failure that `step`
  // has already returned.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

bool Statement::column_is_integer(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_INTEGER; }

bool Statement::column_is_text(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_TEXT; }

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string Statement::column_text(int index) const {
  // The text is fetched before its length, so that the length is that of the UTF-8 form. Using the
  // length keeps NUL bytes inside the text. NULL becomes an empty string here;
  // `column_optional_text` tells the two apart.
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::optional<std::string> Statement::column_optional_text(int index) const {
  if (column_is_null(index)) return std::nullopt;
  return column_text(index);
}

std::expected<Connection, std::string> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails; it holds the message and must
    // still be closed. The message is copied first, because closing frees it.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return std::unexpected(message);
  }
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  if (db_) {
    // With statements still open, sqlite3_close_v2 puts off the real closing until the last is
    // finalized, so a statement may be destroyed after its connection.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

std::string Connection::last_error() const { return db_ ? sqlite3_errmsg(db_) : "connection is closed"; }

std::expected<void, std::string> Connection::execute(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a view does not promise. The text may hold several
  // statements; the first failure stops the rest.
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message ? message : last_error();
    sqlite3_free(message);
    return std::unexpected(error);
  }
  return {};
}

std::expected<Statement, std::string> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so no terminator is needed. Only the first statement in `sql` is
  // compiled.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return std::unexpected(last_error());
  }
  return Statement(db_, stmt);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// The low byte is the primary code, so extended codes match as well. Ask right after the failure,
// since a later call on the connection can replace the code.
bool Connection::last_failure_was_full() const { return db_ && (sqlite3_errcode(db_) & 0xff) == SQLITE_FULL; }

}  // namespace postwren::infra::sqlite
