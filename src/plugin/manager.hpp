// The plugin manager: plugin operations that reach the rest of the program through
// the application handle (the application state and its extension bridge).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/shell/app.hpp"

namespace postwren::plugin::manager {

class PluginManager {
 public:
  explicit PluginManager(platform::shell::AppHandle app) : app_(std::move(app)) {}

  // Replaces the connected extension's copy of a plugin's adapter script after the
  // plugin was installed or updated. Never fails: nothing when the extension loaded
  // the new script (or there is no application state yet), otherwise the warning for
  // the front end ("plugin-reload-pending-reconnect" when no extension is connected).
  std::optional<std::string> reload_plugin_bridge(const std::string& plugin_id) const;
  std::expected<void, std::string> try_reload_plugin_bridge(const std::string& plugin_id) const;

 private:
  platform::shell::AppHandle app_;
};

}  // namespace postwren::plugin::manager
