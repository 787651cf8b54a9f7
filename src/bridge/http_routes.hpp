// The bridge's plain HTTP routes for the extension: the built-in adapter script, its
// digest, and the files of installed plugins.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/fs.hpp"
#include "bridge/manager/handle.hpp"

namespace postwren::bridge::http_routes {

inline constexpr std::string_view kPluginRoutePrefix = "/plugins/";

// Opens the file of an installed plugin that a "/plugins/" request names, given what
// follows the prefix; a failure is answered with its display text. The composition
// root provides it over the plugin folder and the plugin subsystem's rules. Called on
// a connection's thread, and only once the bridge has been started.
using PluginFiles = std::function<AppResult<base::fs::OpenFile>(std::string_view route_path)>;

// Answers every request by its path, read as UTF-8 with bad sequences replaced:
// "/adapters.iife.js", "/adapters.sha256" and "/plugins/..." (each a prefix), "404 Not
// Found" / "not found" for anything else. A plugin file is served with the JavaScript
// content type whatever its kind, a refused one as "404 Not Found" with the error's
// text; before the bridge has been started the answer is "500 Internal Server Error",
// "app handle not available".
server::HttpResponse serve_route_table(const manager::ExtensionBridgeHandle& bridge, const PluginFiles& plugin_files,
                                       const server::HttpRequest& request);

// serve_route_table over `plugin_files` as the bridge's route function.
manager::HttpRoutes route_table(PluginFiles plugin_files);

// One route function made of several, asked in order; the first answer wins.
manager::HttpRoutes chain(std::vector<manager::HttpRoutes> routes);

}  // namespace postwren::bridge::http_routes
