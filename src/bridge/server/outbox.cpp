/*
 * One mutex guards the queue, its byte count and both flags; send_frame() and close() clear armed_
 * under it, so one successful arm_wake() leads to at most one wake_ call.
 */
#include "bridge/server/outbox.hpp"

#include <utility>

namespace postwren::bridge::server {

Outbox::Sent Outbox::send_frame(std::string frame) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return Sent::Closed;
    if (!frames_.empty() && queued_bytes_ + frame.size() > max_bytes_) return Sent::Full;
    queued_bytes_ += frame.size();
    frames_.push_back(std::move(frame));
    wake = std::exchange(armed_, false);
  }
  if (wake) wake_();
  return Sent::Queued;
}

void Outbox::close() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    wake = std::exchange(armed_, false);
  }
  if (wake) wake_();
}

Outbox::Next Outbox::take(std::string& frame) {
  std::lock_guard lock(mutex_);
  if (!frames_.empty()) {
    frame = std::move(frames_.front());
    frames_.pop_front();
    queued_bytes_ -= frame.size();
    return Next::Message;
  }
  return closed_ ? Next::Closed : Next::Empty;
}

bool Outbox::arm_wake() {
  std::lock_guard lock(mutex_);
  // Tested under the lock that senders take: a frame queued since the caller's last take() gives
  // false here, so the caller does not sleep on it.
  if (!frames_.empty() || closed_) return false;
  armed_ = true;
  return true;
}

}  // namespace postwren::bridge::server
