/*
 * Maps a request path to a response, then wraps that mapping as a route function which can be
 * chained with others. The path is tested against fixed prefixes in order, and plugin files come
 * from the function the caller supplies.
 */
#include "bridge/http_routes.hpp"

#include "base/utf8.hpp"
#include "bridge/adapter_stub.hpp"

namespace postwren::bridge::http_routes {

namespace {

constexpr std::string_view kJavaScript = "application/javascript; charset=utf-8";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

}  // namespace

server::HttpResponse serve_route_table(const manager::ExtensionBridgeHandle& bridge, const PluginFiles& plugin_files,
                                       const server::HttpRequest& request) {
  const std::string path = base::utf8::lossy(request.path());
  if (path.starts_with("/adapters.iife.js")) {
    return {"200 OK", std::string(kJavaScript), std::string(adapter_stub::script())};
  }
  if (path.starts_with("/adapters.sha256")) {
    return {"200 OK", std::string(kPlainText), adapter_stub::sha256()};
  }
  if (path.starts_with(kPluginRoutePrefix)) {
    // Checked before plugin_files is called, which relies on a started bridge.
    if (!bridge->app_handle()) {
      return {"500 Internal Server Error", std::string(kPlainText), "app handle not available"};
    }
    // "/plugins/a/b.js" passes "a/b.js", a view into `path` that is valid only during this call.
    auto file = plugin_files(std::string_view(path).substr(kPluginRoutePrefix.size()));
    if (!file) return {"404 Not Found", std::string(kPlainText), file.error().message()};
    // The text body stays empty; the opened file is moved into the response instead.
    return {"200 OK", std::string(kJavaScript), {}, std::move(*file)};
  }
  return {"404 Not Found", std::string(kPlainText), "not found"};
}

manager::HttpRoutes route_table(PluginFiles plugin_files) {
  return [plugin_files = std::move(plugin_files)](const manager::ExtensionBridgeHandle& bridge,
                                                  const server::HttpRequest& request, std::stop_token) {
    // An answer is given even for unknown paths (a 404), so in a chain this route must come last.
    return std::optional<server::HttpResponse>(serve_route_table(bridge, plugin_files, request));
  };
}

manager::HttpRoutes chain(std::vector<manager::HttpRoutes> routes) {
  return [routes = std::move(routes)](const manager::ExtensionBridgeHandle& bridge, const server::HttpRequest& request,
                                      std::stop_token stop) -> std::optional<server::HttpResponse> {
    for (const auto& route : routes) {
      // Later routes are not called once one has answered.
      if (auto answer = route(bridge, request, stop)) return answer;
    }
    return std::nullopt;
  };
}

}  // namespace postwren::bridge::http_routes
