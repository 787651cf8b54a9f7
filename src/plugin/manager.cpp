#include "plugin/manager.hpp"

namespace postwren::plugin::manager {

std::optional<std::string> PluginManager::reload_plugin_bridge(const std::string& plugin_id) const {
  auto reloaded = try_reload_plugin_bridge(plugin_id);
  if (reloaded) return std::nullopt;
  return reloaded.error();
}

std::expected<void, std::string> PluginManager::try_reload_plugin_bridge(const std::string& plugin_id) const {
  // Without an extension the new digest reaches it with the next publish or login check.
  if (!bridge_.status().connected) return std::unexpected(std::string("plugin-reload-pending-reconnect"));
  return bridge_.reload_plugin_script(plugin_id);
}

}  // namespace postwren::plugin::manager
