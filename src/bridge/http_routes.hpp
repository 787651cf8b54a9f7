// The bridge's plain HTTP routes for the extension: the built-in adapter script, its
// digest, and the files of installed plugins.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/manager/handle.hpp"

namespace postwren::bridge::http_routes {

// The request's path: the second word of its first line, cut before "?" or "#";
// "/" when there is none. The bytes are read as UTF-8 with bad sequences replaced.
std::string request_path(std::string_view request);

// Answers every request: "/adapters.iife.js", "/adapters.sha256" and "/plugins/..."
// (each a prefix; plugin files are read from `plugins_dir` once the bridge has been
// started), "404 Not Found" / "not found" for anything else.
manager::HttpResponse serve_route_table(const manager::ExtensionBridgeHandle& bridge,
                                        const std::filesystem::path& plugins_dir, std::string_view request);

// serve_route_table over `plugins_dir` as the bridge's route function.
manager::HttpRoutes route_table(std::filesystem::path plugins_dir);

// One route function made of several, asked in order; the first answer wins.
manager::HttpRoutes chain(std::vector<manager::HttpRoutes> routes);

}  // namespace postwren::bridge::http_routes
