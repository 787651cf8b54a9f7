/*
 * Appends audit events to a SQLite table and pages through them, newest first. record completes
 * the caller's event with an id, a time and a client version, inserts it and returns the same
 * values. list checks its paging numbers before binding them, then passes each row through
 * read_row, which accepts a column only after text_column has checked its type and encoding. The
 * JSON forms serve the callers' side: one writes events out, the other reads the paging query.
 * Nothing is kept between calls.
 */
#include "infra/audit.hpp"

#include <fmt/core.h>

#include <limits>

#include "base/json/form.hpp"
#include "base/random.hpp"
#include "base/timestamp.hpp"
#include "base/utf8.hpp"

namespace postwren::infra::audit {

namespace {

// Used by both the INSERT and the SELECT, so this order fixes the bind positions 1 to 9 in record
// and the indexes 0 to 8 in read_row. A new column also needs a placeholder in the INSERT and a
// name in kNames.
constexpr std::string_view kColumns =
    "id, occurred_at, actor, action, resource_type, resource_id, status, details, client_version";

const base::json::Form<ListAuditEventsQuery>& query_form() {
  using Q = ListAuditEventsQuery;
  static const base::json::Form<Q> f = std::move(
      base::json::Form<Q>("ListAuditEventsQuery").defaulted("limit", &Q::limit).defaulted("offset", &Q::offset));
  return f;
}

AppError failed(std::string_view step, const std::string& cause) {
  return AppError::path_resolution(std::string(step) + cause);
}

// SQLite integers are signed 64-bit. 9223372036854775807 passes and 9223372036854775808 is
// refused; a plain cast would make it negative, and SQLite takes a negative LIMIT as no limit at
// all.
std::expected<std::int64_t, std::string> to_sql_integer(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(std::string("out of range integral type conversion attempted"));
  }
  return static_cast<std::int64_t>(value);
}

// A text column: NULL only where `optional`, never another type, always UTF-8.
std::expected<std::optional<std::string>, std::string> text_column(const sqlite::Statement& row, int index,
                                                                   bool optional) {
  // Names for the error messages, indexed by column, so they must keep the order of kColumns.
  static constexpr const char* kNames[] = {"id",          "occurred_at", "actor",   "action",        "resource_type",
                                           "resource_id", "status",      "details", "client_version"};
  // NULL is tested before the type, so that it gets its own message or, where allowed, becomes an
  // empty optional inside a success. A NULL in column 6 gives "column 6 (status) is NULL", while a
  // number in column 2 gives "column 2 (actor) does not hold text".
  if (row.column_is_null(index)) {
    if (optional) return std::optional<std::string>{};
    return std::unexpected(fmt::format("column {} ({}) is NULL", index, kNames[index]));
  }
  if (!row.column_is_text(index)) {
    return std::unexpected(fmt::format("column {} ({}) does not hold text", index, kNames[index]));
  }
  std::string text = row.column_text(index);
  if (auto why = base::utf8::describe_invalid(text)) {
    return std::unexpected(fmt::format("column {} ({}) is not UTF-8: {}", index, kNames[index], *why));
  }
  return std::optional<std::string>{std::move(text)};
}

// Reads all nine columns through one lambda that remembers the first error. If column 2 is bad,
// columns 3 to 8 are no longer looked at and the message stays that of column 2.
std::expected<AuditEvent, std::string> read_row(const sqlite::Statement& row) {
  AuditEvent e;
  std::string error;
  auto read = [&](int index, bool optional) -> std::optional<std::string> {
    if (!error.empty()) return std::nullopt;
    auto value = text_column(row, index, optional);
    if (!value) {
      error = value.error();
      return std::nullopt;
    }
    return std::move(*value);
  };
  // For a required column the lambda returns nothing only after an error, so the empty fallback
  // never reaches a caller: the check at the end discards the whole event.
  e.id = read(0, false).value_or("");
  e.occurred_at = read(1, false).value_or("");
  e.actor = read(2, false).value_or("");
  e.action = read(3, false).value_or("");
  e.resource_type = read(4, false).value_or("");
  e.resource_id = read(5, true);
  e.status = read(6, false).value_or("");
  e.details = read(7, true);
  e.client_version = read(8, true);
  if (!error.empty()) return std::unexpected(error);
  return e;
}

// The three optional fields aren't marked to be left out when absent, which is what keeps their
// keys in the output.
const base::json::Form<AuditEvent>& event_form() {
  using E = AuditEvent;
  static const base::json::Form<E> f = std::move(base::json::Form<E>("AuditEvent")
                                                     .required("id", &E::id)
                                                     .required("occurredAt", &E::occurred_at)
                                                     .required("actor", &E::actor)
                                                     .required("action", &E::action)
                                                     .required("resourceType", &E::resource_type)
                                                     .optional("resourceId", &E::resource_id)
                                                     .required("status", &E::status)
                                                     .optional("details", &E::details)
                                                     .optional("clientVersion", &E::client_version));
  return f;
}

}  // namespace

base::json::Value to_value(const AuditEvent& event) { return event_form().write(event); }

AppResult<AuditEvent> record(sqlite::Connection& conn, NewAuditEvent event) {
  // Built in full before the insert, with the caller's strings moved in. The default client
  // version replaces an absent one only: an empty string that was given is stored as empty.
  AuditEvent stored{
      .id = base::random::uuid_v4(),
      .occurred_at = base::timestamp::rfc3339(base::timestamp::now(), base::timestamp::Zone::PlusZero),
      .actor = std::move(event.actor),
      .action = std::move(event.action),
      .resource_type = std::move(event.resource_type),
      .resource_id = std::move(event.resource_id),
      .status = std::move(event.status),
      .details = std::move(event.details),
      .client_version =
          event.client_version ? std::move(event.client_version) : std::optional<std::string>(kDefaultClientVersion),
  };
  constexpr std::string_view kStep = "record audit event: ";
  auto stmt =
      conn.prepare(fmt::format("INSERT INTO audit_events ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)", kColumns));
  if (!stmt) return std::unexpected(failed(kStep, stmt.error()));
  // The bind order must match kColumns. `stored` is left unchanged from here on, so the caller
  // gets just what was bound.
  stmt->bind(1, std::string_view(stored.id))
      .bind(2, std::string_view(stored.occurred_at))
      .bind(3, std::string_view(stored.actor))
      .bind(4, std::string_view(stored.action))
      .bind(5, std::string_view(stored.resource_type))
      .bind(6, stored.resource_id)
      .bind(7, std::string_view(stored.status))
      .bind(8, stored.details)
      .bind(9, stored.client_version);
  if (auto done = stmt->run(); !done) return std::unexpected(failed(kStep, done.error()));
  return stored;
}

AppResult<std::vector<AuditEvent>> list(sqlite::Connection& conn, std::uint64_t limit, std::uint64_t offset) {
  auto stmt =
      conn.prepare(fmt::format("SELECT {} FROM audit_events ORDER BY occurred_at DESC LIMIT ?1 OFFSET ?2", kColumns));
  if (!stmt) return std::unexpected(failed("prepare audit list: ", stmt.error()));
  // Both numbers are converted before either is bound, so a value out of range fails without
  // running the query. An offset past the last event isn't an error and gives an empty list.
  auto sql_limit = to_sql_integer(limit);
  if (!sql_limit) return std::unexpected(failed("query audit list: ", sql_limit.error()));
  auto sql_offset = to_sql_integer(offset);
  if (!sql_offset) return std::unexpected(failed("query audit list: ", sql_offset.error()));
  stmt->bind(1, *sql_limit).bind(2, *sql_offset);

  std::vector<AuditEvent> events;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(failed("collect audit list: ", row.error()));
    if (!*row) break;
    // One unreadable row fails the whole listing instead of being skipped, so damage in the log
    // shows up as an error that names the column.
    auto event = read_row(*stmt);
    if (!event) return std::unexpected(failed("collect audit list: ", event.error()));
    events.push_back(std::move(*event));
  }
  return events;
}

AppResult<std::int64_t> count(sqlite::Connection& conn) {
  constexpr std::string_view kStep = "count audit events: ";
  auto stmt = conn.prepare("SELECT COUNT(*) FROM audit_events");
  if (!stmt) return std::unexpected(failed(kStep, stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(failed(kStep, row.error()));
  // COUNT(*) gives one row even for an empty table, with the value 0, so having no row is treated
  // as a failure and not as a count of zero.
  if (!*row) return std::unexpected(failed(kStep, "the count returned no row"));
  return stmt->column_int64(0);
}

}  // namespace postwren::infra::audit

namespace postwren::base::json {
// Can call query_form although it sits in an unnamed namespace, because both are in the same
// source file; the definition has to stay here.
Result<infra::audit::ListAuditEventsQuery> Reader<infra::audit::ListAuditEventsQuery>::read(const Node& node) {
  return infra::audit::query_form().read(node);
}
}  // namespace postwren::base::json
