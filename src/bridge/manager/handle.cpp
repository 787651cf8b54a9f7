#include "bridge/manager/handle.hpp"

namespace postwren::bridge::manager {

namespace {

// Stops the bridge's threads from the thread that drops the last outside handle, so
// the shared record is never destroyed on one of those threads.
class KeepRunning {
 public:
  explicit KeepRunning(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  KeepRunning(const KeepRunning&) = delete;
  KeepRunning& operator=(const KeepRunning&) = delete;
  ~KeepRunning() { core_->shutdown(); }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

ExtensionBridgeHandle ExtensionBridgeHandle::create(std::uint16_t port, std::string_view token, BridgeOptions options) {
  auto core = std::make_shared<Core>(port, token, std::move(options));
  auto keep = std::make_shared<KeepRunning>(core);
  return ExtensionBridgeHandle(std::move(core), std::move(keep));
}

ExtensionBridgeHandle ExtensionBridgeHandle::borrow(std::shared_ptr<Core> core) {
  return ExtensionBridgeHandle(std::move(core), nullptr);
}

}  // namespace postwren::bridge::manager
