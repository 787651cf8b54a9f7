// One IPC call from a webview: the command name, its payload, the calling window and
// a single-use reply slot.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "platform/shell/reply_slot.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell {

class Window;

// The call's arguments: a JSON value (normally an object of camelCase keys) or a raw
// byte body.
struct Bytes {
  std::string data;
};
using Payload = std::variant<Value, Bytes>;

struct Invocation {
  std::string command;
  Payload payload;
  std::shared_ptr<Window> window;  // the window of the calling webview
  std::shared_ptr<ReplySlot> reply;
};

}  // namespace postwren::platform::shell
