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

#include "bridge/manager/handle.hpp"
#include "plugin/catalog.hpp"
#include "plugin/types.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::plugin {

template <class T>
using Outcome = std::expected<T, std::string>;
using InfoOutcome = Outcome<postwren::plugin::types::PluginInfo>;

Outcome<postwren::plugin::catalog::OfficialPluginsManifest> fetch_official_plugins_manifest(commands::AppState& state);
// `auto_update` defaults to true.
Outcome<postwren::plugin::types::PluginOperationResult> plugin_install_from_official(commands::AppState& state,
                                                                                     const std::string& plugin_id,
                                                                                     std::optional<bool> auto_update);
// The given plugins in order, or every installed official plugin with auto-update on
// whose catalog version is newer.
Outcome<std::vector<postwren::plugin::types::PluginUpdateResultItem>> plugin_update_official(
    commands::AppState& state, const std::optional<std::vector<std::string>>& plugin_ids);

InfoOutcome plugin_install(commands::AppState& state, const std::string& package_spec);
InfoOutcome plugin_install_from_local_dir(commands::AppState& state, const std::string& local_dir);
InfoOutcome plugin_reinit(commands::AppState& state, const std::string& plugin_id,
                          const std::optional<std::string>& local_dir);
Outcome<void> plugin_uninstall(commands::AppState& state, const std::string& plugin_id);
Outcome<void> plugin_toggle(commands::AppState& state, const std::string& plugin_id, bool enabled);
InfoOutcome plugin_set_auto_update(commands::AppState& state, const std::string& plugin_id, bool auto_update);
// The installed plugins with their flags and sources.
Outcome<std::vector<postwren::plugin::types::PluginInfo>> plugin_list(commands::AppState& state);

// Replaces the connected extension's copy of a plugin's adapter script after the
// plugin was installed or updated. Never fails: nothing when the extension loaded
// the new script, otherwise the warning for the front end
// ("plugin-reload-pending-reconnect" when no extension is connected).
std::optional<std::string> reload_in_extension(const postwren::bridge::manager::ExtensionBridgeHandle& bridge,
                                               const std::string& plugin_id);

}  // namespace postwren::commands::plugin
