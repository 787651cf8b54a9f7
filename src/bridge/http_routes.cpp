#include "bridge/http_routes.hpp"

#include "base/utf8.hpp"
#include "bridge/adapter_stub.hpp"

namespace postwren::bridge::http_routes {

namespace {

constexpr std::string_view kJavaScript = "application/javascript; charset=utf-8";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string request_path(std::string_view request) {
  const std::string text = base::utf8::lossy(request);
  std::string_view line(text);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Words are separated by runs of white space; the method word is not looked at.
  std::size_t i = 0;
  auto next_word = [&]() -> std::string_view {
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    return line.substr(start, i - start);
  };
  next_word();
  std::string_view path = next_word();
  if (path.empty()) return "/";
  return std::string(path.substr(0, path.find_first_of("?#")));
}

server::HttpResponse serve_route_table(const manager::ExtensionBridgeHandle& bridge, const PluginFiles& plugin_files,
                                        std::string_view request) {
  const std::string path = request_path(request);
  if (path.starts_with("/adapters.iife.js")) {
    return {"200 OK", std::string(kJavaScript), std::string(adapter_stub::script())};
  }
  if (path.starts_with("/adapters.sha256")) {
    return {"200 OK", std::string(kPlainText), manager::ExtensionBridgeHandle::adapter_bundle_sha256()};
  }
  if (path.starts_with(kPluginRoutePrefix)) {
    if (!bridge.app_handle()) return {"500 Internal Server Error", std::string(kPlainText), "app handle not available"};
    auto file = plugin_files(std::string_view(path).substr(kPluginRoutePrefix.size()));
    if (!file) return {"404 Not Found", std::string(kPlainText), file.error().message()};
    return {"200 OK", std::string(kJavaScript), {}, std::move(*file)};
  }
  return {"404 Not Found", std::string(kPlainText), "not found"};
}

manager::HttpRoutes route_table(PluginFiles plugin_files) {
  return [plugin_files = std::move(plugin_files)](const manager::ExtensionBridgeHandle& bridge,
                                                  std::string_view request, std::stop_token) {
    return std::optional<server::HttpResponse>(serve_route_table(bridge, plugin_files, request));
  };
}

manager::HttpRoutes chain(std::vector<manager::HttpRoutes> routes) {
  return [routes = std::move(routes)](const manager::ExtensionBridgeHandle& bridge, std::string_view request,
                                      std::stop_token stop) -> std::optional<server::HttpResponse> {
    for (const auto& route : routes) {
      if (auto answer = route(bridge, request, stop)) return answer;
    }
    return std::nullopt;
  };
}

}  // namespace postwren::bridge::http_routes
