// The extension bridge's commands: its status and the pairing of the browser
// extension (read, rotate the token, restore the defaults).
#pragma once

#include <expected>
#include <string>

#include "bridge/manager/records.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::bridge {

using PairingOutcome = std::expected<::postwren::bridge::manager::PairingInfo, std::string>;

// The bridge's status as the front end sees it.
std::expected<::postwren::bridge::manager::BridgeStatus, std::string> bridge_status(commands::AppState& state);
// Port, token and WebSocket address, as the bridge holds them.
PairingOutcome bridge_pairing_info(commands::AppState& state);
// A new random pairing token: the running bridge takes it first (its paired extension
// loses the session), then the settings' bridge section (token and the port the
// bridge uses) and settings.json.
PairingOutcome bridge_rotate_token(commands::AppState& state);
// Port 17880 and the built-in token on the running bridge, then the whole bridge
// section back to its defaults (pageDebug false) and settings.json. A listener that
// cannot bind 17880 fails the command before anything is saved.
PairingOutcome bridge_restore_defaults(commands::AppState& state);

}  // namespace postwren::commands::bridge
