// The plugin commands: the official catalog and installing or updating plugins from
// it, installing by package spec, https address or local folder, reinstalling,
// removing, switching on and off, the auto-update flag, and the list.
//
// Each command that changes plugins holds the plugin-registry mutex for its whole
// installation, downloads included (commands run on the blocking pool, so nothing else
// of the program waits but the other users of the registry). Only the official
// commands push a new adapter script into a connected extension, after releasing
// the mutex; its outcome comes back as "reloadWarning" and never fails the command.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::plugin {

using Outcome = std::expected<base::json::Value, std::string>;

Outcome fetch_official_plugins_manifest(commands::AppState& state);
// `auto_update` defaults to true.
Outcome plugin_install_from_official(commands::AppState& state,
                                     const std::string& plugin_id,
                                     std::optional<bool> auto_update);
// The given plugins in order, or every installed official plugin with auto-update on
// whose catalog version is newer.
Outcome plugin_update_official(commands::AppState& state,
                               const std::optional<std::vector<std::string>>& plugin_ids);

Outcome plugin_install(commands::AppState& state, const std::string& package_spec);
Outcome plugin_install_from_local_dir(commands::AppState& state, const std::string& local_dir);
Outcome plugin_reinit(commands::AppState& state, const std::string& plugin_id,
                      const std::optional<std::string>& local_dir);
std::expected<void, std::string> plugin_uninstall(commands::AppState& state, const std::string& plugin_id);
std::expected<void, std::string> plugin_toggle(commands::AppState& state, const std::string& plugin_id, bool enabled);
Outcome plugin_set_auto_update(commands::AppState& state, const std::string& plugin_id, bool auto_update);
// The installed plugins with their flags and sources.
Outcome plugin_list(commands::AppState& state);

}  // namespace postwren::commands::plugin
