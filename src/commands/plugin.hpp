// The plugin commands.
#pragma once

#include <expected>
#include <string>

#include "base/json/value.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::plugin {

// The installed plugins with their flags and sources.
std::expected<base::json::Value, std::string> plugin_list(commands::AppState& state);

}  // namespace postwren::commands::plugin
