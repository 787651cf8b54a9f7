// The plugin manager: plugin operations that reach the rest of the program through
// the extension bridge.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "bridge/manager/handle.hpp"

namespace postwren::plugin::manager {

class PluginManager {
 public:
  explicit PluginManager(bridge::manager::ExtensionBridgeHandle bridge) : bridge_(std::move(bridge)) {}

  // Replaces the connected extension's copy of a plugin's adapter script after the
  // plugin was installed or updated. Never fails: nothing when the extension loaded
  // the new script, otherwise the warning for the front end
  // ("plugin-reload-pending-reconnect" when no extension is connected).
  std::optional<std::string> reload_plugin_bridge(const std::string& plugin_id) const;
  std::expected<void, std::string> try_reload_plugin_bridge(const std::string& plugin_id) const;

 private:
  bridge::manager::ExtensionBridgeHandle bridge_;
};

}  // namespace postwren::plugin::manager
