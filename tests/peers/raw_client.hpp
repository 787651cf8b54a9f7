// A plain TCP client for raw HTTP and malformed connections to the loopback listener.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "test_support/patience.hpp"

namespace postwren::test_peers {

class RawClient {
 public:
  // Connects to 127.0.0.1:`port`; `connected()` tells whether it worked. A
  // `receive_buffer` other than 0 asks the system for a receive buffer of about that
  // many bytes, so that a client that stops reading makes the server's writes wait soon.
  explicit RawClient(std::uint16_t port, int receive_buffer = 0);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // Ends the sending side: the server reads the end of the stream, and can still answer.
  void shutdown_send();
  // Everything until the server closes the connection or `limit` passes.
  std::string read_all(std::chrono::milliseconds limit = test_support::kHangGuard);
  // The next `n` bytes, or nothing when the connection ends or `limit` passes first.
  std::optional<std::string> read_exactly(std::size_t n, std::chrono::milliseconds limit = test_support::kHangGuard);
  // Everything up to and with the next `marker`; nothing as above.
  std::optional<std::string> read_through(std::string_view marker,
                                          std::chrono::milliseconds limit = test_support::kHangGuard);
  // Whether the server has read every byte sent so far, within `limit`: its system has
  // acknowledged them and holds none of them unread. For a test whose next bytes must
  // reach the server in a read of their own.
  bool read_by_server(std::chrono::milliseconds limit = test_support::kHangGuard);
  // Whether the server closed the connection within `limit`.
  bool closed_by_server(std::chrono::milliseconds limit = test_support::kHangGuard);
  void close();

 private:
  // Reads once more into `buffered_`; false when the connection ended or the deadline passed.
  bool fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffered_;  // received, not handed out yet
};

// A port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t free_port();

// Whether this process could listen on 127.0.0.1:`port` right now (the socket is
// closed again at once).
bool port_bindable(std::uint16_t port);

// Keeps 127.0.0.1:`port` taken while it lives, so that a listener started there fails
// whatever else runs on the machine: it listens there itself, unless another program
// holds the port already. Port 0 takes one that the system picks.
class BusyPort {
 public:
  explicit BusyPort(std::uint16_t port = 0);
  ~BusyPort();
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;

  // The port it holds; 0 when it holds none.
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace postwren::test_peers
