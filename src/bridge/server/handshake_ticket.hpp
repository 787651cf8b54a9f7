// One accepted connection's place in the handshake limit, held until its HTTP request
// has been read or its hello accepted. Private to the bridge's network side.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "bridge/server/handshake_limit.hpp"

namespace postwren::bridge::server {

// Counts an accepted connection against the handshake limit until `finish` or its
// end. Made by the accept loop; used on the connection's strand from then on. A drop
// ends the connection on that strand, unless its handshake finished before.
class HandshakeTicket {
 public:
  HandshakeTicket(const boost::asio::any_io_executor& strand, HandshakeLimit& limit);
  ~HandshakeTicket() { finish(); }
  HandshakeTicket(const HandshakeTicket&) = delete;
  HandshakeTicket& operator=(const HandshakeTicket&) = delete;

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
  HandshakeLimit& limit_;
  std::uint64_t key_ = 0;
};

}  // namespace postwren::bridge::server
