// Hands saved bridge settings to the running bridge in the order they were saved.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>

#include "bridge/manager/handle.hpp"
#include "infra/config/bridge_config.hpp"

namespace postwren::commands {

// Each change takes a ticket while it still holds the settings mutex, right after its
// save, and applies its bridge section later without any lock of the application
// state; a ticket older than one already applied is skipped, so a change saved earlier
// never overrides the running bridge after a later one.
class BridgeApplier {
 public:
  std::uint64_t next_ticket() { return ++issued_; }

  // The bridge's own failure to take the section, or success (also when skipped).
  std::expected<void, std::string> apply(const postwren::bridge::manager::ExtensionBridgeHandle& bridge,
                                         std::uint64_t ticket, const infra::config::BridgeConfig& section);

 private:
  std::atomic<std::uint64_t> issued_{0};
  std::mutex mutex_;
  std::uint64_t applied_ = 0;  // under mutex_
};

}  // namespace postwren::commands
