// One accepted connection's place in a connection limit: in the handshake limit until
// its HTTP request has been read or its hello accepted, in the answer limit while its
// HTTP answer is written. Private to the bridge's network side.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstdint>
#include <memory>
#include <string_view>

#include "bridge/server/connection_limit.hpp"

namespace postwren::bridge::server {

// Counts a connection against `limit` until `finish` or its end. Used on the
// connection's strand once made. A drop ends the connection on that strand, unless it
// finished before, and logs `dropped` (a text that lives as long as the program).
class ConnectionTicket {
 public:
  ConnectionTicket(const boost::asio::any_io_executor& strand, ConnectionLimit& limit, std::string_view dropped);
  ~ConnectionTicket() { finish(); }
  ConnectionTicket(const ConnectionTicket&) = delete;
  ConnectionTicket& operator=(const ConnectionTicket&) = delete;

  // The connection's stream, which must outlive this ticket.
  void attach(boost::beast::tcp_stream& stream);
  void finish();

 private:
  struct State {
    boost::beast::tcp_stream* stream = nullptr;
    bool dropped = false;
    bool finished = false;
  };
  std::shared_ptr<State> state_;
  ConnectionLimit& limit_;
  std::uint64_t key_ = 0;
};

}  // namespace postwren::bridge::server
