/*
 * Adapts the plugin registry and the plugins folder to the two shapes the bridge takes: an object
 * that lists the enabled ids and hashes adapter scripts, and a callable that opens route files.
 * Each keeps its own copy of the folder path, and only the listing goes through the registry and
 * its lock.
 */
#include "app/installed_plugins.hpp"

#include "plugin/plugin_files.hpp"

namespace postwren::app {

namespace {

class RegistryPlugins : public bridge::manager::InstalledPlugins {
 public:
  RegistryPlugins(commands::SharedPluginRegistry registry, std::filesystem::path plugins_dir)
      : registry_(std::move(registry)), plugins_dir_(std::move(plugins_dir)) {}

  std::vector<std::string> enabled_plugin_ids(const platform::shell::AppHandle&) override {
    auto registry = registry_->lock();
    // A refused lock and a failed listing both end as an empty list, so the caller sees no enabled
    // plugins rather than an error.
    if (!registry) return {};
    auto ids = (*registry)->enabled_plugin_ids();
    return ids ? std::move(*ids) : std::vector<std::string>{};
  }

  std::expected<std::string, std::string> adapter_sha256(const platform::shell::AppHandle&,
                                                         const std::string& plugin_id) override {
    // Works from the folder and the id alone, so hashing a script never holds up users of the
    // registry.
    auto digest = plugin::plugin_files::plugin_sha256(plugins_dir_, plugin_id, plugin::plugin_files::kAdapterScript);
    if (!digest) return std::unexpected(digest.error().message());
    return std::move(*digest);
  }

 private:
  const commands::SharedPluginRegistry registry_;
  const std::filesystem::path plugins_dir_;
};

}  // namespace

std::shared_ptr<bridge::manager::InstalledPlugins> installed_plugins(commands::SharedPluginRegistry registry,
                                                                     std::filesystem::path plugins_dir) {
  return std::make_shared<RegistryPlugins>(std::move(registry), std::move(plugins_dir));
}

bridge::http_routes::PluginFiles plugin_files(std::filesystem::path plugins_dir) {
  // The closure owns the path, so it stays usable after this function's argument is gone.
  return [plugins_dir = std::move(plugins_dir)](std::string_view route_path) {
    return plugin::plugin_files::open_route_file(plugins_dir, route_path);
  };
}

}  // namespace postwren::app
