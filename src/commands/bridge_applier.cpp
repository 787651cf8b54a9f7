/*
 * Applies a bridge section unless a later ticket came first: after ticket 2, ticket 1 returns
 * success untouched.
 */
#include "commands/bridge_applier.hpp"

namespace postwren::commands {

std::expected<void, std::string> BridgeApplier::apply(const postwren::bridge::manager::ExtensionBridgeHandle& bridge,
                                                      std::uint64_t ticket,
                                                      const infra::config::BridgeConfig& section) {
  // Held through `apply_config`, so two sections never overlap.
  std::lock_guard lock(mutex_);
  if (ticket < applied_) return {};
  applied_ = ticket;
  return bridge->apply_config(section.port, section.token);
}

}  // namespace postwren::commands
