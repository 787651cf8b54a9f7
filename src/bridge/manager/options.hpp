// What the bridge is built with: its time limits, its size and count limits, and the
// seams through which other subsystems plug in (installed plugins, HTTP routes).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/server/host.hpp"
#include "platform/shell/app.hpp"

namespace postwren::bridge::manager {

using std::chrono::milliseconds;

// The installed platform plugins as the bridge needs them; the plugin subsystem
// provides it. Both calls may block (registry lock, file reads).
class InstalledPlugins {
 public:
  virtual ~InstalledPlugins() = default;
  // Platform ids of the enabled plugins, read afresh; empty when anything fails.
  virtual std::vector<std::string> enabled_plugin_ids(const platform::shell::AppHandle& app) = 0;
  // Lower-case hexadecimal SHA-256 of a plugin's "adapter.iife.js", or the error text.
  virtual std::expected<std::string, std::string> adapter_sha256(const platform::shell::AppHandle& app,
                                                                 const std::string& plugin_id) = 0;
};

// The bridge's time limits: its connections', and those of the waits of its
// requests. Every limit has the value the program runs with as its default, so tests
// can shorten it.
struct BridgeTimings {
  server::ConnectionTimings connection;
  // Waiting for a ready extension before a login check or a publish job.
  milliseconds ready_wait{30'000};
  milliseconds ready_poll{500};
  // How long the status reports a reconnect request.
  milliseconds reconnect{60'000};
  // Replies to the requests.
  milliseconds auth{60'000};
  milliseconds sync{600'000};
  milliseconds deploy{120'000};
  milliseconds tabs{30'000};
  milliseconds pages_list{15'000};
  milliseconds extract{60'000};
};

class ExtensionBridgeHandle;
// Answers one plain HTTP request or returns nothing when no route serves it. Runs on a
// blocking-pool thread, so it may wait; `stop` is requested when the client goes away,
// and a route that waits ends its wait then.
using HttpRoutes = std::function<std::optional<server::HttpResponse>(
    const ExtensionBridgeHandle& bridge, const server::HttpRequest& request, std::stop_token stop)>;

// The extension's default port; the settings name it as 0 or as this port itself.
inline constexpr std::uint16_t kDefaultPort = 17880;

struct BridgeOptions {
  // Where the default port is listened on: on itself, or, for a test that must not
  // contend for it with other programs, on 0, a port the system picks (which the
  // status then reports).
  std::uint16_t default_port = kDefaultPort;
  BridgeTimings timings;
  server::Limits limits;
  unsigned worker_threads = 2;
  std::shared_ptr<InstalledPlugins> plugins;
  HttpRoutes http_routes;
};

}  // namespace postwren::bridge::manager
