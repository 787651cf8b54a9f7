// One IPC call from a webview: the command name, its payload, the calling window and
// a single-use reply slot.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/shell/types.hpp"

namespace postwren::platform::shell {

class Window;

// The call's arguments: a JSON value (normally an object of camelCase keys) or a raw
// byte body.
struct Bytes {
  std::string data;
};
using Payload = std::variant<Value, Bytes>;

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

struct Invocation {
  std::string command;
  Payload payload;
  std::shared_ptr<Window> window;  // the window of the calling webview
  std::shared_ptr<ReplySlot> reply;
};

}  // namespace postwren::platform::shell
