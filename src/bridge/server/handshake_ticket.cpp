#include "bridge/server/handshake_ticket.hpp"

#include <boost/asio/post.hpp>

#include "base/log.hpp"

namespace postwren::bridge::server {

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::bridge::server";

// Closes the socket: its descriptor is free at once, and what the connection waits
// for ends with "Operation canceled", so the connection task ends.
void end(boost::beast::tcp_stream& stream) {
  boost::beast::error_code ignored;
  stream.socket().close(ignored);
}

}  // namespace

HandshakeTicket::HandshakeTicket(const boost::asio::any_io_executor& strand, HandshakeLimit& limit)
    : state_(std::make_shared<State>()), limit_(limit) {
  key_ = limit.admit([state = state_, strand] {
    boost::asio::post(strand, [state] {
      if (state->finished) return;
      base::log::warn(kLogTarget, "extension bridge dropped the oldest connection still in its handshake");
      state->dropped = true;
      if (state->stream) end(*state->stream);
    });
  });
}

void HandshakeTicket::attach(boost::beast::tcp_stream& stream) {
  state_->stream = &stream;
  if (state_->dropped) end(stream);
}

void HandshakeTicket::finish() {
  if (state_->finished) return;
  state_->finished = true;
  state_->stream = nullptr;
  limit_.finish(key_);
}

}  // namespace postwren::bridge::server
