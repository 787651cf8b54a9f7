#include "commands/plugin.hpp"

#include "app/state.hpp"

namespace postwren::commands::plugin {

std::expected<infra::json::Value, std::string> plugin_list(app::AppState& state) {
  auto registry = state.plugin_registry.lock();
  if (!registry) return std::unexpected(registry.error().message());
  auto plugins = (*registry)->list();
  if (!plugins) return std::unexpected(plugins.error().to_string());
  return postwren::plugin::types::to_json(*plugins);
}

}  // namespace postwren::commands::plugin
