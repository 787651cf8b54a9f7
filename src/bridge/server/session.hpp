// The WebSocket half of a connection: upgrade, pairing hello and the extension session.
// Private to the bridge's network side.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace postwren::bridge::server {

class Host;

// Upgrades the connection (refusing a web page's Origin), reads the hello and runs the
// session until it ends; `paired` runs once the hello is accepted. Returns the error
// text of a connection that failed, or nothing after a session that ran and ended.
// The upgrade must be done by `deadline`. The stream stays the caller's.
boost::asio::awaitable<std::optional<std::string>> serve_extension(boost::beast::tcp_stream& stream, Host& host,
                                                                   std::chrono::steady_clock::time_point deadline,
                                                                   const std::function<void()>& paired);

}  // namespace postwren::bridge::server
