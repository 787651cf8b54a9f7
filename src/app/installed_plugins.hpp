// The installed plugins as the extension bridge sees them: the enabled ones from the
// registry, and their adapter scripts' digests.
#pragma once

#include <filesystem>
#include <memory>

#include "bridge/manager/options.hpp"
#include "commands/state.hpp"

namespace postwren::app {

// Reads the enabled plugins from `registry` and the scripts from `plugins_dir`.
std::shared_ptr<bridge::manager::InstalledPlugins> installed_plugins(commands::SharedPluginRegistry registry,
                                                                     std::filesystem::path plugins_dir);

}  // namespace postwren::app
