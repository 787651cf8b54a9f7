/*
 * Reads the audit log for the front end and adds to it for the other commands. The two readers
 * return database failures to their caller, whereas `record_user_event` has no result and turns
 * its failures into log lines.
 */
#include "commands/audit.hpp"

#include "base/log.hpp"
#include "commands/state.hpp"
#include "commands/state_steps.hpp"

namespace postwren::commands::audit {

namespace {
constexpr std::string_view kLogTarget = "postwren_lib::commands::audit";
}  // namespace

std::expected<std::vector<infra::audit::AuditEvent>, std::string> list_audit_events(
    commands::AppState& state, infra::audit::ListAuditEventsQuery query) {
  return with_database(
      state, [&](infra::sqlite::Connection& conn) { return infra::audit::list(conn, query.limit, query.offset); });
}

std::expected<std::uint64_t, std::string> count_audit_events(commands::AppState& state) {
  auto n = with_database(state, [](infra::sqlite::Connection& conn) { return infra::audit::count(conn); });
  if (!n) return std::unexpected(std::move(n.error()));
  return static_cast<std::uint64_t>(*n);
}

void record_user_event(commands::AppState& state, infra::audit::Action action, std::optional<std::string> resource_id,
                       std::optional<std::string> details) {
  // Filled in before the mutex is taken. The status is fixed to "success", so callers must call
  // this only after their action has succeeded.
  infra::audit::NewAuditEvent event;
  event.actor = "user";
  event.action = action.name;
  event.resource_type = action.resource_type;
  event.resource_id = std::move(resource_id);
  event.status = "success";
  event.details = std::move(details);
  // Locked directly, not through `with_database`, because a failure ends in the log here. The
  // guard lives to the end of the function and so covers the insert.
  auto db = state.db.lock();
  if (!db) {
    base::log::error(kLogTarget, "failed to record audit event {}: {}", action.name, db.error().message());
    return;
  }
  if (auto recorded = infra::audit::record(**db, std::move(event)); !recorded) {
    base::log::error(kLogTarget, "failed to record audit event {}: {}", action.name, recorded.error().message());
  }
}

}  // namespace postwren::commands::audit
