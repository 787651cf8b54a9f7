// A plain TCP client for raw HTTP and malformed connections to the loopback listener.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace postwren::test_peers {

class RawClient {
 public:
  // Connects to 127.0.0.1:`port`; `connected()` tells whether it worked.
  explicit RawClient(std::uint16_t port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // Everything until the server closes the connection or `limit` passes.
  std::string read_all(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // Whether the server closed the connection within `limit`.
  bool closed_by_server(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  void close();

 private:
  int fd_ = -1;
};

// A port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t free_port();

// Whether this process could listen on 127.0.0.1:`port` right now (the socket is
// closed again at once).
bool port_bindable(std::uint16_t port);

}  // namespace postwren::test_peers
