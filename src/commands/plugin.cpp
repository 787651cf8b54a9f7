/*
 * Installs, updates, removes and flags plugins by passing the work to the installer or the
 * registry under the registry mutex. The official commands fetch the catalog before taking the
 * mutex, install under it, and release it before asking the extension to reload the script, so
 * that a slow browser does not block other registry users. An update run takes the mutex once for
 * its snapshot and again for each plugin it installs, so other commands may come in between.
 */
#include "commands/plugin.hpp"

#include <algorithm>

#include "commands/state_steps.hpp"
#include "plugin/installer.hpp"
#include "plugin/metadata.hpp"
#include "plugin/version.hpp"

namespace postwren::commands::plugin {

namespace catalog = postwren::plugin::catalog;
namespace types = postwren::plugin::types;
using postwren::plugin::install::Installer;
using postwren::plugin::registry::PluginRegistry;

namespace {

// The pointer refers into the manifest, so it is valid only while the manifest lives unchanged;
// null when the id is absent, and the first entry when it occurs twice.
const catalog::OfficialPluginCatalogEntry* find_entry(const catalog::OfficialPluginsManifest& manifest,
                                                      const std::string& id) {
  auto found = std::find_if(manifest.plugins.begin(), manifest.plugins.end(),
                            [&](const catalog::OfficialPluginCatalogEntry& e) { return e.id == id; });
  return found == manifest.plugins.end() ? nullptr : &*found;
}

const types::PluginInfo* find_installed(const std::vector<types::PluginInfo>& installed, const std::string& id) {
  auto found = std::find_if(installed.begin(), installed.end(), [&](const types::PluginInfo& p) { return p.id == id; });
  return found == installed.end() ? nullptr : &*found;
}

// Installed official plugins with auto-update on whose catalog version is newer, in
// catalog order; whether they are enabled plays no part.
std::vector<std::string> update_candidates(const catalog::OfficialPluginsManifest& manifest,
                                           const std::vector<types::PluginInfo>& installed) {
  std::vector<std::string> ids;
  for (const auto& entry : manifest.plugins) {
    const types::PluginInfo* plugin = find_installed(installed, entry.id);
    if (!plugin || !plugin->auto_update) continue;
    // get_if gives null for the other kinds of source, so a plugin installed from elsewhere is
    // passed over even when the catalog has its id.
    const auto* tarball = std::get_if<types::TarballSource>(&plugin->source);
    if (!tarball || !tarball->official) continue;
    // Only a strictly older installed version is a candidate: 1.2.0 against a catalog 1.3.0 goes
    // on, while 1.3.0 against 1.3.0 or 1.2.0 is skipped, so the automatic choice does not pick a
    // downgrade.
    if (postwren::plugin::version::compare_versions(plugin->version, entry.version) != std::strong_ordering::less) {
      continue;
    }
    // A catalog that lists an id twice still yields one installation.
    if (std::find(ids.begin(), ids.end(), entry.id) == ids.end()) ids.push_back(entry.id);
  }
  return ids;
}

// One installation of an update run under the registry mutex, the plugin's flags
// unchanged; nothing when the mutex is poisoned.
std::optional<AppResult<types::PluginInfo>> install_keeping_flags(commands::AppState& state,
                                                                  const catalog::OfficialPluginCatalogEntry& entry) {
  auto registry = state.plugin_registry->lock();
  // The two layers of the result differ: an empty optional means the mutex, which ends the run,
  // while an error inside concerns this plugin alone.
  if (!registry) return std::nullopt;
  return state.installer.install_from_catalog_entry(**registry, entry, std::nullopt);
}

}  // namespace

std::optional<std::string> reload_in_extension(const postwren::bridge::manager::ExtensionBridgeHandle& bridge,
                                               const std::string& plugin_id) {
  // Without an extension the new digest reaches it with the next publish or login check.
  if (!bridge->status().connected) return "plugin-reload-pending-reconnect";
  auto reloaded = bridge->reload_plugin_script(plugin_id);
  if (reloaded) return std::nullopt;
  return std::move(reloaded.error());
}

Outcome<catalog::OfficialPluginsManifest> fetch_official_plugins_manifest(commands::AppState& state) {
  return command_result(state.installer.fetch_official_catalog());
}

Outcome<types::PluginOperationResult> plugin_install_from_official(commands::AppState& state,
                                                                   const std::string& plugin_id,
                                                                   std::optional<bool> auto_update) {
  auto entry = state.installer.fetch_catalog_entry(plugin_id);
  if (!entry) return failure(entry.error());
  auto installed = with_plugin_registry(state, [&](PluginRegistry& registry) {
    // An absent choice is passed as true, whereas an update run passes nothing to leave the flag
    // as it is.
    return state.installer.install_from_catalog_entry(registry, *entry, auto_update.value_or(true));
  });
  if (!installed) return std::unexpected(std::move(installed.error()));
  // The registry is released before waiting for the extension.
  return types::PluginOperationResult{std::move(*installed), reload_in_extension(state.bridge, plugin_id)};
}

Outcome<std::vector<types::PluginUpdateResultItem>> plugin_update_official(
    commands::AppState& state, const std::optional<std::vector<std::string>>& plugin_ids) {
  auto manifest = state.installer.fetch_official_catalog();
  if (!manifest) return failure(manifest.error());
  // The versions before this run, whatever it installs.
  auto snapshot = with_plugin_registry(state, [](PluginRegistry& registry) { return registry.list(); });
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));

  // A list from the caller is taken as it is, without comparing versions or looking at the
  // auto-update flag, and an empty one installs nothing; the candidates are worked out only when
  // no list is given.
  const std::vector<std::string> ids = plugin_ids ? *plugin_ids : update_candidates(*manifest, *snapshot);
  std::vector<types::PluginUpdateResultItem> items;
  for (const auto& id : ids) {
    types::PluginUpdateResultItem item{.plugin_id = id};
    // An id that was not installed before the run keeps the default from_version.
    if (const types::PluginInfo* before = find_installed(*snapshot, id)) item.from_version = before->version;
    const catalog::OfficialPluginCatalogEntry* entry = find_entry(*manifest, id);
    // An unknown id becomes a failed item and the rest of the run goes on.
    if (!entry) {
      item.error = "official plugin not found: " + id;
      items.push_back(std::move(item));
      continue;
    }
    item.to_version = entry->version;
    auto installed = install_keeping_flags(state, *entry);
    // A poisoned mutex would stop each remaining plugin as well, so the command ends here with an
    // error in place of the items.
    if (!installed) return std::unexpected(std::string(base::kPoisonedLockMessage));
    if (*installed) {
      item.success = true;
      // Runs after the mutex guard is gone, and a warning leaves success set.
      item.reload_warning = reload_in_extension(state.bridge, id);
    } else {
      item.error = installed->error().message();
    }
    items.push_back(std::move(item));
  }
  return items;
}

InfoOutcome plugin_install(commands::AppState& state, const std::string& package_spec) {
  return with_plugin_registry(
      state, [&](PluginRegistry& registry) { return state.installer.install(registry, package_spec); });
}

InfoOutcome plugin_install_from_local_dir(commands::AppState& state, const std::string& local_dir) {
  return with_plugin_registry(
      state, [&](PluginRegistry& registry) { return state.installer.install_from_local_dir(registry, local_dir); });
}

InfoOutcome plugin_reinit(commands::AppState& state, const std::string& plugin_id,
                          const std::optional<std::string>& local_dir) {
  return with_plugin_registry(state, [&](PluginRegistry& registry) {
    std::optional<std::filesystem::path> folder;
    if (local_dir) folder = *local_dir;
    return state.installer.reinit_from_local(registry, plugin_id, folder);
  });
}

Outcome<void> plugin_uninstall(commands::AppState& state, const std::string& plugin_id) {
  return with_plugin_registry(state,
                              [&](PluginRegistry& registry) { return Installer::uninstall(registry, plugin_id); });
}

Outcome<void> plugin_toggle(commands::AppState& state, const std::string& plugin_id, bool enabled) {
  return with_plugin_registry(state, [&](PluginRegistry& registry) -> AppResult<void> {
    // Checked first, so that a malformed id is refused before the registry is asked to change
    // anything.
    if (auto valid = postwren::plugin::metadata::validate_plugin_id(plugin_id); !valid) return valid;
    return registry.set_enabled(plugin_id, enabled);
  });
}

InfoOutcome plugin_set_auto_update(commands::AppState& state, const std::string& plugin_id, bool auto_update) {
  return with_plugin_registry(state, [&](PluginRegistry& registry) -> AppResult<types::PluginInfo> {
    // The flag is written before the info is read, under one hold of the mutex, so the returned
    // record carries the new value.
    if (auto set = registry.set_auto_update(plugin_id, auto_update); !set) return std::unexpected(set.error());
    return Installer::get_info(registry, plugin_id);
  });
}

Outcome<std::vector<types::PluginInfo>> plugin_list(commands::AppState& state) {
  return with_plugin_registry(state, [](PluginRegistry& registry) { return registry.list(); });
}

}  // namespace postwren::commands::plugin
