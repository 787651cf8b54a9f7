// The "/plugins/" route's files under a folder, as the program's composition root
// provides them: opened under the plugin subsystem's rules.
#pragma once

#include <filesystem>

#include "bridge/http_routes.hpp"
#include "plugin/plugin_files.hpp"

namespace postwren::bridge {

inline http_routes::PluginFiles plugin_files(std::filesystem::path plugins_dir) {
  return [plugins_dir = std::move(plugins_dir)](std::string_view route_path) {
    return plugin::plugin_files::open_route_file(plugins_dir, route_path);
  };
}

}  // namespace postwren::bridge
