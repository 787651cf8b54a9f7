/*
 * Reads the running bridge's state and changes its pairing. Both changing commands go in the same
 * order: the bridge first, then `store_secrets_of`, then the settings and their file, and a
 * failing step ends the command before the next one. The answer is the pairing the bridge itself
 * returned.
 */
#include "commands/bridge.hpp"

#include "commands/state.hpp"
#include "commands/state_steps.hpp"

namespace postwren::commands::bridge {

namespace manager = postwren::bridge::manager;

std::expected<manager::BridgeStatus, std::string> bridge_status(commands::AppState& state) {
  return state.bridge->status();
}

PairingOutcome bridge_pairing_info(commands::AppState& state) { return state.bridge->pairing_info(); }

PairingOutcome bridge_rotate_token(commands::AppState& state) {
  // The bridge state lock is released (and the status event sent) before the settings
  // mutex is taken; the two are never held together.
  manager::PairingInfo info = state.bridge->rotate_token();
  // One lambda serves both `store_secrets_of` and the settings below, so the two cannot differ in
  // token or port. Both values come from the bridge's answer, not from the old settings.
  const auto change = [&](infra::config::AppConfig& config) {
    config.bridge.token = info.token;
    config.bridge.port = info.port;
  };
  if (auto stored = store_secrets_of(state, change); !stored) return std::unexpected(stored.error());
  return with_settings(state, [&](infra::config::AppConfig& config) -> PairingOutcome {
    change(config);
    if (auto saved = state.settings_file.save(config); !saved) return failure(saved.error());
    return info;
  });
}

PairingOutcome bridge_restore_defaults(commands::AppState& state) {
  // Unlike a rotation this step can fail, and its error is returned with the settings still
  // untouched.
  auto info = state.bridge->restore_defaults();
  if (!info) return std::unexpected(std::move(info.error()));
  const auto change = [](infra::config::AppConfig& config) { config.bridge = infra::config::BridgeConfig{}; };
  if (auto stored = store_secrets_of(state, change); !stored) return std::unexpected(stored.error());
  return with_settings(state, [&](infra::config::AppConfig& config) -> PairingOutcome {
    change(config);
    if (auto saved = state.settings_file.save(config); !saved) return failure(saved.error());
    return *info;
  });
}

}  // namespace postwren::commands::bridge
