// ExtensionBridgeHandle: the extension bridge as the rest of the program sees it. A
// cheap, copyable reference to one shared bridge; created once at start-up from the
// bridge settings and kept in the application state. Its operations are the bridge's
// own (core.hpp), reached through the handle: `bridge->status()`.
//
// Every operation is a blocking call, safe from any thread except the bridge's own;
// requests to the extension wait at most their time limit (BridgeTimings). Those that
// take a stop token also end their wait, with "request-cancelled", once a stop is
// requested. The bridge runs its network side on threads of its own, which stop when
// the last handle that `create` gave out goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "bridge/manager/core.hpp"
#include "bridge/manager/options.hpp"

namespace postwren::bridge::manager {

class ExtensionBridgeHandle {
 public:
  // Port 0 means the default port, 17880 (listened on where the options say); a blank
  // token means the built-in pairing token. Opens nothing yet: `start` binds the
  // listener.
  static ExtensionBridgeHandle create(std::uint16_t port, std::string_view token, BridgeOptions options = {});

  // A handle that shares the bridge without keeping its threads running (for the
  // bridge's own tasks).
  static ExtensionBridgeHandle borrow(std::shared_ptr<Core> core);

  // The bridge's operations.
  Core* operator->() const { return core_.get(); }

 private:
  ExtensionBridgeHandle(std::shared_ptr<Core> core, std::shared_ptr<void> keep_running)
      : core_(std::move(core)), keep_running_(std::move(keep_running)) {}

  std::shared_ptr<Core> core_;
  // Shared by the handles `create` gave out; the last one stops the bridge's threads.
  std::shared_ptr<void> keep_running_;
};

}  // namespace postwren::bridge::manager
