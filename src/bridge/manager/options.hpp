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

#include "base/fs.hpp"
#include "platform/shell/app.hpp"

namespace postwren::bridge::manager {

using std::chrono::milliseconds;

struct BridgeTimings {
  // Routing peek, WebSocket upgrade, and reading an HTTP request's head and body.
  milliseconds handshake{15'000};
  // The pause after an accept error that passes (too many open files, no memory),
  // before the listener accepts again.
  milliseconds accept_retry{100};
  // The extension's first message after the upgrade.
  milliseconds hello{15'000};
  // Keep-alive: the ticker's period, how long a ping may stay unanswered, and how long
  // the extension may stay silent.
  milliseconds tick{5'000};
  milliseconds pong{5'000};
  milliseconds inactivity{90'000};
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

struct HttpResponse {
  std::string status;  // "200 OK"
  std::string content_type;
  std::string body;
  // When present, the body instead: a file sent in pieces, as long as it was when
  // opened, so that no answer holds a whole file in memory.
  std::optional<base::fs::OpenFile> file;
};

class ExtensionBridgeHandle;
// Answers one plain HTTP request (its head and exactly its body) or returns nothing
// when no route serves it. Runs on a blocking-pool thread, so it may wait; `stop` is
// requested when the client goes away, and a route that waits ends its wait then.
using HttpRoutes = std::function<std::optional<HttpResponse>(const ExtensionBridgeHandle& bridge,
                                                             std::string_view request, std::stop_token stop)>;

// The largest WebSocket message read before a hello's token has been checked: a hello
// needs a few hundred bytes, and a stranger's message must not cost more than that.
// A longer first message ends the connection as soon as this much of it has come.
inline constexpr std::size_t kHelloMessageMaxBytes = 8u << 10;

// The extension's default port; the settings name it as 0 or as this port itself.
inline constexpr std::uint16_t kDefaultPort = 17880;

struct BridgeOptions {
  // Where the default port is listened on: on itself, or, for a test that must not
  // contend for it with other programs, on 0, a port the system picks (which the
  // status then reports).
  std::uint16_t default_port = kDefaultPort;
  BridgeTimings timings;
  // Once paired, one WebSocket message may hold a whole article with its images.
  std::size_t max_message_bytes = 64u << 20;
  // The body of one HTTP request; a longer one is answered "413 Payload Too Large".
  std::size_t max_http_body_bytes = 4u << 20;
  // Connections still in their handshake (routing peek, HTTP request, WebSocket
  // upgrade, pairing hello); past it the oldest is dropped. At most a quarter of the
  // process's descriptor limit.
  std::size_t max_handshakes = 64;
  // HTTP requests being answered at once, each holding a blocking-pool thread while a
  // route runs (a login check or a publish job waits there for the extension); past
  // it "503 Service Unavailable".
  std::size_t max_route_requests = 32;
  unsigned worker_threads = 2;
  std::shared_ptr<InstalledPlugins> plugins;
  HttpRoutes http_routes;
};

}  // namespace postwren::bridge::manager
