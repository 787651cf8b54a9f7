// The plugin commands.
#pragma once

#include <expected>
#include <string>

#include "infra/json/value.hpp"

namespace postwren::app {
struct AppState;
}

namespace postwren::commands::plugin {

// The installed plugins with their flags and sources.
std::expected<infra::json::Value, std::string> plugin_list(app::AppState& state);

}  // namespace postwren::commands::plugin
