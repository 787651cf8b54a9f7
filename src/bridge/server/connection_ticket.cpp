#include "bridge/server/connection_ticket.hpp"

#include <boost/asio/post.hpp>

#include "base/log.hpp"
#include "bridge/server/log_target.hpp"

namespace postwren::bridge::server {

namespace {

// Closes the socket: its descriptor is free at once, and what the connection waits
// for ends with "Operation canceled", so the connection task ends.
void end(boost::beast::tcp_stream& stream) {
  boost::beast::error_code ignored;
  stream.socket().close(ignored);
}

}  // namespace

ConnectionTicket::ConnectionTicket(const boost::asio::any_io_executor& strand, ConnectionLimit& limit,
                                   std::string_view dropped)
    : state_(std::make_shared<State>()), limit_(limit) {
  key_ = limit.admit([state = state_, strand, dropped] {
    boost::asio::post(strand, [state, dropped] {
      if (state->finished) return;
      base::log::warn(kLogTarget, "{}", dropped);
      state->dropped = true;
      if (state->stream) end(*state->stream);
    });
  });
}

void ConnectionTicket::attach(boost::beast::tcp_stream& stream) {
  state_->stream = &stream;
  if (state_->dropped) end(stream);
}

void ConnectionTicket::finish() {
  if (state_->finished) return;
  state_->finished = true;
  state_->stream = nullptr;
  limit_.finish(key_);
}

}  // namespace postwren::bridge::server
