// The audit log: one row of audit_events per user action, only ever added. Every
// operation runs on the caller's open connection while the caller holds the database
// mutex; none takes a lock of its own. Failures are PathResolution errors with a step
// prefix ("record audit event: ...").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"
#include "infra/db.hpp"
#include "infra/sqlite.hpp"

namespace postwren::infra::audit {

// Stored when the caller gives no client version.
inline constexpr std::string_view kDefaultClientVersion = "1.0.0";

// What a caller records.
struct NewAuditEvent {
  std::string actor;
  std::string action;
  std::string resource_type;
  std::optional<std::string> resource_id;
  std::string status;
  std::optional<std::string> details;
  std::optional<std::string> client_version;
};

// One stored event.
struct AuditEvent {
  std::string id;           // random UUID version 4
  std::string occurred_at;  // RFC 3339 in UTC with "+00:00"
  std::string actor;
  std::string action;
  std::string resource_type;
  std::optional<std::string> resource_id;
  std::string status;
  std::optional<std::string> details;
  std::optional<std::string> client_version;

  friend bool operator==(const AuditEvent&, const AuditEvent&) = default;
};

// Keys id, occurredAt, actor, action, resourceType, resourceId, status, details,
// clientVersion, always all nine, absent values as null.
base::json::Value to_value(const AuditEvent& event);

// Inserts one event with a new id and the current time; returns it as stored.
AppResult<AuditEvent> record(sqlite::Connection& conn, NewAuditEvent event);
inline AppResult<AuditEvent> record(db::DbConn& db, NewAuditEvent event) {
  return record(db.connection(), std::move(event));
}

// At most `limit` events after skipping `offset`, newest first. Values above the
// signed 64-bit range fail ("query audit list: ...").
AppResult<std::vector<AuditEvent>> list(sqlite::Connection& conn, std::uint64_t limit, std::uint64_t offset);
inline AppResult<std::vector<AuditEvent>> list(db::DbConn& db, std::uint64_t limit, std::uint64_t offset) {
  return list(db.connection(), limit, offset);
}

// The argument of the audit listing.
struct ListAuditEventsQuery {
  std::uint64_t limit = 100;
  std::uint64_t offset = 0;
};

// The number of events.
AppResult<std::int64_t> count(sqlite::Connection& conn);
inline AppResult<std::int64_t> count(db::DbConn& db) { return count(db.connection()); }

}  // namespace postwren::infra::audit

namespace postwren::base::json {
// Object form or array form of `limit` and `offset`, each defaulted.
template <>
struct Reader<infra::audit::ListAuditEventsQuery> {
  static Result<infra::audit::ListAuditEventsQuery> read(const Node& node);
};
}  // namespace postwren::base::json
