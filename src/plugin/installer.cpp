/*
 * Carries a plugin from a spec, a tarball address or a catalog entry into the plugins folder, and
 * looks up or removes installed ones. The download routes choose a staging folder, unpack into it
 * and meet in one shared step, which checks the manifest and hands the swap of old and new folder
 * to a Replacement. The catalog route adds a version check before that and an optional auto-update
 * flag after it. The registry passed in by the caller is the shared state, so its folder and its
 * index have to change together.
 */
#include "plugin/installer.hpp"

#include <algorithm>

#include "platform/paths.hpp"
#include "plugin/metadata.hpp"
#include "plugin/npm.hpp"
#include "plugin/official_catalog.hpp"
#include "plugin/replacement.hpp"
#include "plugin/version.hpp"

namespace postwren::plugin::install {

namespace fs = std::filesystem;
using types::PluginInfo;

namespace {

// Removes a staging folder of ours once the installation is over, whatever its
// outcome: on success the package has been moved out of it.
class StagingCleanup {
 public:
  explicit StagingCleanup(const fs::path& staging) : staging_(staging) {}
  StagingCleanup(const StagingCleanup&) = delete;
  StagingCleanup& operator=(const StagingCleanup&) = delete;
  // The error code overload is used so that a failed removal does not throw out of the destructor
  // or replace the installation's own result.
  ~StagingCleanup() {
    std::error_code ec;
    fs::remove_all(staging_, ec);
  }

 private:
  // A reference, not a copy: the path must outlive this object.
  const fs::path& staging_;
};

}  // namespace

InstallerOptions default_installer_options() {
  InstallerOptions options;
  options.temp_dir = platform::temp_dir();
  return options;
}

AppResult<catalog::OfficialPluginsManifest> Installer::fetch_official_catalog() const {
  return catalog::fetch_official_plugins_manifest(options_.downloads);
}

AppResult<catalog::OfficialPluginCatalogEntry> Installer::fetch_catalog_entry(std::string_view plugin_id) const {
  auto manifest = fetch_official_catalog();
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  auto found = std::find_if(manifest->plugins.begin(), manifest->plugins.end(),
                            [&](const catalog::OfficialPluginCatalogEntry& e) { return e.id == plugin_id; });
  if (found == manifest->plugins.end())
    return std::unexpected(AppError::plugin("official plugin not found: " + std::string(plugin_id)));
  // The manifest is a local about to be destroyed, so the entry can be moved out of it.
  return std::move(*found);
}

AppResult<PluginInfo> Installer::install(registry::PluginRegistry& registry, std::string_view spec) const {
  if (spec.starts_with("https://")) {
    // Empty expectations and no expected id: whatever id the package declares is accepted, and the
    // recorded source has an empty digest.
    return install_from_tarball_url(registry, spec, tarball::TarballExpectations{}, std::nullopt,
                                    types::TarballSource{std::string(spec), "", false});
  }
  const fs::path staging = staging_path(options_.temp_dir, spec, now_seconds());
  auto package_root = npm::download_package(spec, staging, options_.downloads);
  if (!package_root) return std::unexpected(std::move(package_root.error()));
  return install_prepared_package(registry, *package_root, types::NpmSource{std::string(spec)}, staging, std::nullopt);
}

AppResult<PluginInfo> Installer::install_from_tarball_url(registry::PluginRegistry& registry, std::string_view url,
                                                          const tarball::TarballExpectations& expected,
                                                          const std::optional<std::string>& expected_id,
                                                          const types::PluginSource& source) const {
  const fs::path staging = staging_path(options_.temp_dir, url, now_seconds());
  auto package_root = tarball::download_and_extract_tarball(url, staging, expected, options_.downloads);
  if (!package_root) return std::unexpected(std::move(package_root.error()));
  return install_prepared_package(registry, *package_root, source, staging, expected_id);
}

AppResult<PluginInfo> Installer::install_prepared_package(registry::PluginRegistry& registry,
                                                          const fs::path& package_root,
                                                          const types::PluginSource& source, const fs::path& staging,
                                                          const std::optional<std::string>& expected_id) const {
  // Declared before the first check, so the early returns below also clear the staging folder. It
  // is destroyed after the replacement, when the package is no longer needed there.
  const StagingCleanup cleanup(staging);
  auto manifest = metadata::parse_manifest(package_root);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  // Compared before the replacement starts, so a package with the wrong id leaves the installed
  // plugin untouched.
  if (expected_id && *expected_id != manifest->id) {
    return std::unexpected(
        AppError::plugin("plugin id mismatch: catalog expects " + *expected_id + ", package has " + manifest->id));
  }

  Replacement replacement(registry, manifest->id);
  if (auto aside = replacement.move_old_aside(); !aside) {
    return std::unexpected(AppError::plugin("backup existing plugin failed: " + aside.error().message()));
  }
  // The lambda turns each failure after the old folder was moved aside into a value. Returning
  // directly from the function would skip conclude(), which has to see success and failure alike
  // to drop or restore the old folder.
  AppResult<PluginInfo> outcome = [&]() -> AppResult<PluginInfo> {
    if (auto moved = move_dir(package_root, replacement.incoming(), options_.rename); !moved) {
      return std::unexpected(AppError::plugin("move plugin failed: " + moved.error().message()));
    }
    return replacement.complete(source);
  }();
  return replacement.conclude(std::move(outcome));
}

AppResult<PluginInfo> Installer::install_from_catalog_entry(registry::PluginRegistry& registry,
                                                            const catalog::OfficialPluginCatalogEntry& entry,
                                                            std::optional<bool> auto_update) const {
  // Comes before the look-up and the download, because the entry's address, size and digest are
  // relied on below.
  if (auto valid = catalog::validate(entry, options_.downloads.official_prefix); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  // Passes a failure through unchanged, and a success too when no flag was given. Otherwise the
  // plugin is looked up again, because the info in hand was read before the flag was set.
  auto set_flag_and_look_up = [&](AppResult<PluginInfo> installed) -> AppResult<PluginInfo> {
    if (!installed || !auto_update) return installed;
    if (auto set = registry.set_auto_update(entry.id, *auto_update); !set) return std::unexpected(set.error());
    return get_info(registry, entry.id);
  };

  // A failed look-up is not an error here; it leads on to the download.
  if (auto installed = get_info(registry, entry.id)) {
    if (version::compare_versions(installed->version, entry.version) == std::strong_ordering::greater) {
      return std::unexpected(AppError::plugin("plugin-downgrade-blocked: installed " + installed->version +
                                              " > catalog " + entry.version));
    }
    // This compares the text, not the order: versions that rank equal but are written differently
    // are still downloaded. An installed version below the catalog's also goes on.
    if (installed->version == entry.version) return set_flag_and_look_up(std::move(*installed));
  }
  // The catalog's size and digest go along with the download, and its id is checked again once the
  // package's manifest can be read.
  tarball::TarballExpectations expected{.expected_size = entry.size, .expected_sha256 = entry.sha256, .official = true};
  return set_flag_and_look_up(install_from_tarball_url(registry, entry.tarball_url, expected, entry.id,
                                                       types::TarballSource{entry.tarball_url, entry.sha256, true}));
}

AppResult<PluginInfo> Installer::get_info(const registry::PluginRegistry& registry, std::string_view plugin_id) {
  // Checked first because the id is joined to the plugins folder as a path component below.
  if (auto valid = metadata::validate_plugin_id(plugin_id); !valid) return std::unexpected(valid.error());
  auto installed = registry.list_with_dirs();
  if (!installed) return std::unexpected(std::move(installed.error()));
  const fs::path own_folder = registry.plugins_dir() / plugin_id;
  const registry::InstalledPlugin* first = nullptr;
  for (const auto& plugin : *installed) {
    if (plugin.info.id != plugin_id) continue;
    // Another folder may declare the same id; the plugin is the one in its own folder.
    if (plugin.dir == own_folder) return plugin.info;
    // Remembered as a fallback while the search goes on, since the plugin's own folder may be
    // listed later.
    if (!first) first = &plugin;
  }
  if (!first) return std::unexpected(AppError::plugin("plugin not found: " + std::string(plugin_id)));
  return first->info;
}

AppResult<void> Installer::uninstall(registry::PluginRegistry& registry, std::string_view plugin_id) {
  if (auto valid = metadata::validate_plugin_id(plugin_id); !valid) return std::unexpected(valid.error());
  const fs::path target = registry.plugins_dir() / plugin_id;
  // A link at this place counts as present, and remove_all deletes the link rather than what it
  // points to.
  if (exists_here(target)) {
    std::error_code ec;
    fs::remove_all(target, ec);
    if (ec) return std::unexpected(AppError::plugin(ec.message()));
  }
  // Reached only when the folder is gone or was never there, so a failed removal keeps its index
  // entry. An id without an entry is no error, which lets a half-finished removal be repeated.
  if (auto found = registry.index().find(plugin_id); found != registry.index().end()) registry.index().erase(found);
  return registry.save_index();
}

AppResult<void> ensure_adapter_iife_at_root(const fs::path& plugin_dir) {
  const fs::path adapter = plugin_dir / "adapter.iife.js";
  std::error_code ec;
  // An adapter script already in place is kept as it is, and the manifest is not read at all.
  if (fs::exists(adapter, ec)) return {};
  auto manifest = metadata::parse_manifest(plugin_dir);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  // Without an overwrite option the copy fails if the target has appeared since the check above.
  fs::copy_file(manifest->main_path, adapter, ec);
  if (ec) {
    return std::unexpected(AppError::plugin("failed to copy plugin main entry to adapter.iife.js: " +
                                            manifest->main_path + " -> " + adapter.string() + ": " + ec.message()));
  }
  return {};
}

}  // namespace postwren::plugin::install
