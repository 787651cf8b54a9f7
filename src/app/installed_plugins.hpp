// The installed plugins as the extension bridge sees them: the enabled ones from the
// registry, their adapter scripts' digests, and their files for the "/plugins/" route.
#pragma once

#include <filesystem>
#include <memory>

#include "bridge/http_routes.hpp"
#include "bridge/manager/options.hpp"
#include "commands/state.hpp"

namespace postwren::app {

// Reads the enabled plugins from `registry` and the scripts from `plugins_dir`.
std::shared_ptr<bridge::manager::InstalledPlugins> installed_plugins(commands::SharedPluginRegistry registry,
                                                                     std::filesystem::path plugins_dir);

// The plugin files under `plugins_dir`, opened under the plugin subsystem's rules.
bridge::http_routes::PluginFiles plugin_files(std::filesystem::path plugins_dir);

}  // namespace postwren::app
