// The bridge's network side without its Asio types: the runtime that runs every
// connection, and the loopback listener whose accept loop hands each connection to
// HTTP or to the WebSocket pairing.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace postwren::bridge::server {

class Host;

// An io_context run by a few worker threads.
class Runtime {
 public:
  explicit Runtime(unsigned threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Ends the worker threads; queued work is dropped with the runtime.
  void stop();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A bound listening socket and its accept loop. Destroying it closes the socket
// (connections already accepted go on).
class Listener {
 public:
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const { return port_; }

  struct Impl;
  Listener(std::unique_ptr<Impl> impl, std::uint16_t port);

 private:
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_;
};

// Binds 127.0.0.1:`port` and starts the accept loop. `on_bound` runs with the bound
// port before the first connection is accepted; every connection is served for
// `host`. Errors: "bridge bind failed on 127.0.0.1:{port}: {error}" and "bridge
// local_addr: {error}".
std::expected<std::unique_ptr<Listener>, std::string> spawn_listener(
    Runtime& runtime, std::uint16_t port, Host& host, const std::function<void(std::uint16_t bound)>& on_bound);

// True for the head of a GET or POST request that holds one of the bridge's HTTP route
// prefixes anywhere (a header line counts too).
bool should_route_http(std::string_view head);

}  // namespace postwren::bridge::server
