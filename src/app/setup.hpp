// The setup hook: brings the back end up once the shell's loop is ready and the main
// window exists.
#pragma once

#include <expected>
#include <string>

#include "platform/shell/app.hpp"
#include "sync/github_client.hpp"

namespace postwren::app {

// The outside services the back end talks to. The defaults are the build settings;
// tests hand in loopback servers.
struct Services {
  sync::github::Endpoint github;
};

// In order: removes stale updater files, loads the settings, opens the database,
// creates the plugin registry and the bridge handle, registers AppState with the
// stores over the application-data folder and the session keychain, builds the tray,
// rebuilds the menu in the configured language, shows the main window, starts the
// bridge listener in the background and emits "backend-ready". An error ends
// start-up with "Failed to setup app: {error}".
std::expected<void, std::string> setup_hook(platform::shell::AppHandle& app, const Services& services);

}  // namespace postwren::app
