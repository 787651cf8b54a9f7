// The HTTP half of a connection: one request, read whole within the handshake
// deadline, answered by the host's routes on the blocking pool, the answer written and
// the sending side shut down. Private to the bridge's network side.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <optional>
#include <string>

namespace postwren::bridge::server {

class ConnectionTicket;
struct ConnectionLimits;
class Host;

// Serves the one request of the connection. Its head (up to the blank line) and the
// body it announces must have come by `deadline`; `handshake` is finished once they
// have. A route runs only while it gets one of the limits' route places, otherwise
// the answer is "503 Service Unavailable"; the answer counts against their answer
// limit while it is written. Returns the error text of a connection that failed, or
// nothing once the answer went out. The stream stays the caller's.
boost::asio::awaitable<std::optional<std::string>> serve_http(boost::beast::tcp_stream& stream, Host& host,
                                                              ConnectionTicket& handshake, ConnectionLimits& limits,
                                                              std::chrono::steady_clock::time_point deadline);

}  // namespace postwren::bridge::server
