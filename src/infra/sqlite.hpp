// A thin RAII layer over SQLite: a connection, prepared statements with bound
// parameters, and SQLite's own error texts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace postwren::infra::sqlite {

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1. Failures surface at step().
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::optional<std::string>& text);  // null when absent
  // The same without copying the text, which must then stay in place and unchanged
  // until the statement has been stepped and is bound anew or reset.
  Statement& bind_in_place(int index, std::string_view text);
  Statement& bind_in_place(int index, const std::optional<std::string>& text);  // null when absent
  Statement& bind_null(int index);

  // True when a row is ready, false when the statement is done.
  std::expected<bool, std::string> step();
  // Steps until done, for statements that return no rows.
  std::expected<void, std::string> run();
  void reset();

  bool column_is_null(int index) const;
  bool column_is_integer(int index) const;
  bool column_is_text(int index) const;
  std::int64_t column_int64(int index) const;
  std::string column_text(int index) const;
  std::optional<std::string> column_optional_text(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  // Opens with the given SQLite open flags; the error is SQLite's message.
  static std::expected<Connection, std::string> open(const std::string& path, int flags);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs SQL that returns no rows (one or more statements).
  std::expected<void, std::string> execute(std::string_view sql);
  std::expected<Statement, std::string> prepare(std::string_view sql);
  // Number of rows the last INSERT, UPDATE or DELETE changed.
  std::int64_t changes() const;
  // Whether the call that just failed on this connection (or on one of its
  // statements) failed for want of room: "database or disk is full".
  bool last_failure_was_full() const;
  void close();
  sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  std::string last_error() const;

  sqlite3* db_;
};

}  // namespace postwren::infra::sqlite
