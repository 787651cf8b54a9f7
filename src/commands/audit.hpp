// The audit log commands, and how the other commands record their events.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "infra/audit.hpp"
#include "infra/audit_actions.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::audit {

// One page of events, newest first.
std::expected<std::vector<infra::audit::AuditEvent>, std::string> list_audit_events(
    commands::AppState& state, infra::audit::ListAuditEventsQuery query);
std::expected<std::uint64_t, std::string> count_audit_events(commands::AppState& state);

// Records one successful user action under the database mutex. The action itself is
// already done, so a poisoned mutex or a failed insert is logged, not reported.
void record_user_event(commands::AppState& state, infra::audit::Action action, std::optional<std::string> resource_id,
                       std::optional<std::string> details);

}  // namespace postwren::commands::audit
