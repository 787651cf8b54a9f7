// The outgoing queue of one extension session: filled from any thread, emptied by the
// session, bounded in bytes so that an extension that stops taking messages cannot make
// the program hold every message sent its way. Each message is serialised once, by its
// sender, into the text of its frame. Closing it (the bridge dropping the session's
// sending end) lets the session drain what is queued and then end.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "bridge/protocol.hpp"

namespace postwren::bridge::server {

class Outbox {
 public:
  // `max_bytes` bounds the frames waiting in the queue (not the one the session is
  // writing). `wake` is called, without the lock held, when a message or the close
  // arrives while the session is waiting for one.
  Outbox(std::size_t max_bytes, std::function<void()> wake) : max_bytes_(max_bytes), wake_(std::move(wake)) {}
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  enum class Sent { Queued, Closed, Full };
  // Never waits. A frame that would take the waiting frames past the bound is refused
  // (Full), unless none are waiting: a message of any size can go to an extension
  // that takes what it is sent.
  Sent send(const protocol::ServerMessage& message) { return send_frame(protocol::write(message)); }
  // The same with the message already written (so callers can write it outside their
  // locks).
  Sent send_frame(std::string frame);
  void close();

  enum class Next { Message, Empty, Closed };
  // The next frame's text into `frame`; Closed only once the queue is drained.
  Next take(std::string& frame);
  // Asks to be woken by the next send or close; false when there is already
  // something to take.
  bool arm_wake();

 private:
  const std::size_t max_bytes_;
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<std::string> frames_;
  std::size_t queued_bytes_ = 0;
  bool closed_ = false;
  bool armed_ = false;
};

}  // namespace postwren::bridge::server
