#include "commands/audit.hpp"

#include "app/state.hpp"
#include "infra/audit.hpp"
#include "infra/log.hpp"

namespace postwren::commands::audit {

namespace {
constexpr std::string_view kLogTarget = "postwren_lib::commands::audit";
}  // namespace

std::expected<infra::json::Value, std::string> list_audit_events(app::AppState& state,
                                                                 settings::ListAuditEventsQuery query) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error().message());
  auto events = infra::audit::list(**db, query.limit, query.offset);
  if (!events) return std::unexpected(events.error().to_string());
  return settings::to_value(*events);
}

std::expected<std::uint64_t, std::string> count_audit_events(app::AppState& state) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error().message());
  auto n = infra::audit::count(**db);
  if (!n) return std::unexpected(n.error().to_string());
  return static_cast<std::uint64_t>(*n);
}

void record_user_event(app::AppState& state, std::string action, std::string resource_type,
                       std::optional<std::string> resource_id, std::optional<std::string> details) {
  infra::audit::NewAuditEvent event;
  event.actor = "user";
  event.action = action;
  event.resource_type = std::move(resource_type);
  event.resource_id = std::move(resource_id);
  event.status = "success";
  event.details = std::move(details);
  auto db = state.db.lock();
  if (!db) {
    infra::log::error(kLogTarget, "failed to record audit event {}: {}", action, db.error().message());
    return;
  }
  if (auto recorded = infra::audit::record(**db, std::move(event)); !recorded) {
    infra::log::error(kLogTarget, "failed to record audit event {}: {}", action, recorded.error().to_string());
  }
}

}  // namespace postwren::commands::audit
