// The setup hook: brings the back end up once the shell's loop is ready and the main
// window exists.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "analytics/config.hpp"
#include "bridge/manager/options.hpp"
#include "platform/shell/app.hpp"
#include "plugin/installer.hpp"
#include "postwren/build_settings.hpp"
#include "publish/cms.hpp"
#include "workspace_sync/github_client.hpp"

namespace postwren::app {

// Where usage analytics go; an empty key keeps them off.
struct AnalyticsService {
  std::string app_key = std::string(build::kAnalyticsAppKey);
  beaconry::Options options{.host = std::string(build::kAnalyticsServer)};
};

// The outside services the program talks to. The defaults are the build settings;
// tests hand in loopback servers.
struct Services {
  workspace_sync::github::Endpoint github;
  // The limits of requests to self-hosted blogs.
  publish::cms::ClientOptions blogs;
  // Where plugins and the official catalog are downloaded from.
  plugin::install::InstallerOptions plugins = plugin::install::default_installer_options();
  AnalyticsService analytics;
  // Where the bridge listens for the default port; tests that run the program next to
  // others ask for 0, a port the system picks.
  std::uint16_t bridge_default_port = bridge::manager::kDefaultPort;
};

// In order: removes stale updater files and the temporary files a crash left in the
// application-data folder, loads the settings, opens the database, creates the plugin
// registry (then removes a crash's temporary files from its folder, finishes or undoes
// the plugin replacements a crash interrupted and removes stale plugin staging
// folders) and the bridge handle, registers AppState with the stores over the
// application-data folder and the session keychain, answers the preview's image scheme
// from the workspace of its settings, builds the tray, rebuilds the menu
// in the configured language, shows the main window, starts the bridge listener in
// the background and emits "backend-ready". An error ends start-up with "Failed to
// setup app: {error}".
std::expected<void, std::string> setup_hook(platform::shell::AppHandle& app, const Services& services);

}  // namespace postwren::app
