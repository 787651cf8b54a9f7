// One-shot reply slots: a request keeps the receiving half and waits on it with a time
// limit; the waiter kept in the bridge state holds the sending half. A sending half
// dropped without a reply closes the slot.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>

namespace postwren::bridge::manager {

// A reply: the value, or the error text it carries (the extension's failure text, or
// "extension-not-connected" when the session ended).
template <class T>
using Reply = std::expected<T, std::string>;

namespace detail {

template <class T>
struct SlotState {
  std::mutex mutex;
  // One that also wakes for a stop request.
  std::condition_variable_any ready;
  std::optional<Reply<T>> reply;
  bool closed = false;
};

}  // namespace detail

template <class T>
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<detail::SlotState<T>> state) : state_(std::move(state)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  // Completes the slot; a receiver that has given up never sees it.
  void send(Reply<T> reply) {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->reply = std::move(reply);
    }
    state_->ready.notify_all();
    state_.reset();
  }

  // Whether this sender completes the slot that `state` names.
  bool feeds(const detail::SlotState<T>* state) const { return state_.get() == state; }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::SlotState<T>> state_;
};

struct SlotClosed {};
struct SlotTimedOut {};
struct SlotStopped {};

template <class T>
class ReplyReceiver {
 public:
  using Outcome = std::variant<Reply<T>, SlotClosed, SlotTimedOut, SlotStopped>;

  explicit ReplyReceiver(std::shared_ptr<detail::SlotState<T>> state) : state_(std::move(state)) {}

  // Waits for the reply at most `limit`, and no longer than until `stop` is requested.
  Outcome wait_for(std::chrono::steady_clock::duration limit, std::stop_token stop = {}) {
    std::unique_lock lock(state_->mutex);
    if (!state_->ready.wait_for(lock, stop, limit, [&] { return state_->reply || state_->closed; })) {
      if (stop.stop_requested()) return SlotStopped{};
      return SlotTimedOut{};
    }
    if (state_->reply) return std::move(*state_->reply);
    return SlotClosed{};
  }

  const detail::SlotState<T>* id() const { return state_.get(); }

 private:
  std::shared_ptr<detail::SlotState<T>> state_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_slot() {
  auto state = std::make_shared<detail::SlotState<T>>();
  return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

}  // namespace postwren::bridge::manager
