// The single-use slot through which one IPC call is answered.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/types.hpp"

namespace postwren::platform::shell {

// Takes exactly one answer; later answers are ignored. Safe to complete from any thread.
class ReplySlot {
 public:
  // `ok` tells success from failure; `json` is the result's JSON text, or the failure
  // value's JSON text.
  using Sender = std::function<void(bool ok, std::string json)>;

  explicit ReplySlot(Sender sender) : sender_(std::move(sender)) {}
  ~ReplySlot();
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  // Success with the result as JSON text. Returns false if the slot was already used.
  bool resolve(std::string result_json);
  // Failure with a JSON value, normally a string.
  bool reject_value(const Value& error);
  // Failure with a message, sent as a JSON string.
  bool reject(std::string_view message);

 private:
  bool send(bool ok, std::string json);

  Sender sender_;
  std::atomic<bool> used_{false};
};

}  // namespace postwren::platform::shell
