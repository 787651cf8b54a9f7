// The outgoing queue of one extension session: unbounded, filled from any thread,
// emptied by the session. Each message is serialised once, by its sender, into the
// text of its frame. Closing it (the bridge dropping the session's sending end) lets
// the session drain what is queued and then end.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "bridge/protocol.hpp"

namespace postwren::bridge::server {

class Outbox {
 public:
  // `wake` is called, without the lock held, when a message or the close arrives while
  // the session is waiting for one.
  explicit Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Never waits; false once the queue is closed.
  bool send(const protocol::ServerMessage& message) { return send_frame(protocol::write(message)); }
  // The same with the message already written (so callers can write it outside their
  // locks).
  bool send_frame(std::string frame);
  void close();

  enum class Next { Message, Empty, Closed };
  // The next frame's text into `frame`; Closed only once the queue is drained.
  Next take(std::string& frame);
  // Asks to be woken by the next send or close; false when there is already
  // something to take.
  bool arm_wake();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<std::string> frames_;
  bool closed_ = false;
  bool armed_ = false;
};

}  // namespace postwren::bridge::server
