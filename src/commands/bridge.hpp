// The extension bridge's commands.
#pragma once

#include <expected>
#include <string>

#include "infra/json/value.hpp"

namespace postwren::app {
struct AppState;
}

namespace postwren::commands::bridge {

// The bridge's status as the front end sees it.
std::expected<infra::json::Value, std::string> bridge_status(app::AppState& state);

}  // namespace postwren::commands::bridge
