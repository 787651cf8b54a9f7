#include "commands/plugin.hpp"

#include "commands/state.hpp"

namespace postwren::commands::plugin {

std::expected<base::json::Value, std::string> plugin_list(commands::AppState& state) {
  auto registry = state.plugin_registry->lock();
  if (!registry) return std::unexpected(registry.error().message());
  auto plugins = (*registry)->list();
  if (!plugins) return std::unexpected(plugins.error().to_string());
  return postwren::plugin::types::to_json(*plugins);
}

}  // namespace postwren::commands::plugin
