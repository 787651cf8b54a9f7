#include "app/installed_plugins.hpp"

#include "commands/state.hpp"
#include "plugin/http.hpp"

namespace postwren::app {

namespace {

class RegistryPlugins : public bridge::manager::InstalledPlugins {
 public:
  std::vector<std::string> enabled_plugin_ids(const platform::shell::AppHandle& app) override {
    auto state = app.try_state<commands::AppState>();
    if (!state) return {};
    auto registry = state->plugin_registry.lock();
    if (!registry) return {};
    auto ids = (*registry)->enabled_plugin_ids();
    return ids ? std::move(*ids) : std::vector<std::string>{};
  }

  std::expected<std::string, std::string> adapter_sha256(const platform::shell::AppHandle& app,
                                                          const std::string& plugin_id) override {
    auto digest = plugin::http::plugin_sha256(app, plugin_id, plugin::http::kAdapterScript);
    if (!digest) return std::unexpected(digest.error().to_string());
    return std::move(*digest);
  }
};

}  // namespace

std::shared_ptr<bridge::manager::InstalledPlugins> installed_plugins() { return std::make_shared<RegistryPlugins>(); }

}  // namespace postwren::app
