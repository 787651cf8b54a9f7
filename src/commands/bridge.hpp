// The extension bridge's commands: its status and the pairing of the browser
// extension (read, rotate the token, restore the defaults).
#pragma once

#include <expected>
#include <string>

#include "base/json/value.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::bridge {

using Outcome = std::expected<base::json::Value, std::string>;

// The bridge's status as the front end sees it.
Outcome bridge_status(commands::AppState& state);
// Port, token and WebSocket address, as the bridge holds them.
Outcome bridge_pairing_info(commands::AppState& state);
// A new random pairing token: the running bridge takes it first (its paired extension
// loses the session), then the settings' bridge section (token and the port the
// bridge uses) and settings.json.
Outcome bridge_rotate_token(commands::AppState& state);
// Port 17880 and the built-in token on the running bridge, then the whole bridge
// section back to its defaults (pageDebug false) and settings.json. A listener that
// cannot bind 17880 fails the command before anything is saved.
Outcome bridge_restore_defaults(commands::AppState& state);

}  // namespace postwren::commands::bridge
