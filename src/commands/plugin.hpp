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

#include "infra/json/value.hpp"
#include "platform/shell/app.hpp"

namespace postwren::app {
struct AppState;
}
namespace postwren::plugin::manager {
class Installer;
}

namespace postwren::commands::plugin {

using Installer = postwren::plugin::manager::Installer;
using Outcome = std::expected<infra::json::Value, std::string>;

Outcome fetch_official_plugins_manifest(const Installer& installer);
// `auto_update` defaults to true.
Outcome plugin_install_from_official(const platform::shell::AppHandle& app, app::AppState& state,
                                     const Installer& installer, const std::string& plugin_id,
                                     std::optional<bool> auto_update);
// The given plugins in order, or every installed official plugin with auto-update on
// whose catalog version is newer.
Outcome plugin_update_official(const platform::shell::AppHandle& app, app::AppState& state, const Installer& installer,
                               const std::optional<std::vector<std::string>>& plugin_ids);

Outcome plugin_install(app::AppState& state, const Installer& installer, const std::string& package_spec);
Outcome plugin_install_from_local_dir(app::AppState& state, const Installer& installer, const std::string& local_dir);
Outcome plugin_reinit(app::AppState& state, const Installer& installer, const std::string& plugin_id,
                      const std::optional<std::string>& local_dir);
std::expected<void, std::string> plugin_uninstall(app::AppState& state, const std::string& plugin_id);
std::expected<void, std::string> plugin_toggle(app::AppState& state, const std::string& plugin_id, bool enabled);
Outcome plugin_set_auto_update(app::AppState& state, const std::string& plugin_id, bool auto_update);
// The installed plugins with their flags and sources.
Outcome plugin_list(app::AppState& state);

}  // namespace postwren::commands::plugin
