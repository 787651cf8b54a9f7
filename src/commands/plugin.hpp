// The plugin commands.
#pragma once

#include <expected>
#include <string>

#include "infra/json/value.hpp"
#include "platform/shell/app.hpp"

namespace postwren::app {
struct AppState;
}

namespace postwren::commands::plugin {

// The installed plugins with their flags and sources.
std::expected<infra::json::Value, std::string> plugin_list(platform::shell::AppHandle app, app::AppState& state);

}  // namespace postwren::commands::plugin
