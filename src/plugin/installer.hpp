// Installing platform plugins into the plugins folder and keeping the registry's index
// in step: from a package-registry spec, an https tarball, an entry of the official
// catalog, or a local plugin project; looking one up; removing one.
//
// A plugin's folder is never changed in place. A downloaded package is unpacked in a
// fresh staging folder, which is removed once the installation is over, and moved
// beside the plugin's folder; a local project is copied there. Once whole, the new
// copy is renamed into place. An existing folder of the same id is first moved aside
// to "<id>.backup-<seconds>"; it is deleted when everything has succeeded, and when
// any later step fails the id's previous index entry is restored and saved, the new
// copy removed and the old folder moved back (plugin/replacement.hpp, which also
// repairs what a crash interrupted).
//
// An Installer holds only its options. Every operation runs on the caller's thread
// with the registry locked by the caller for the whole operation, downloads included;
// none of them talks to the browser extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "plugin/catalog.hpp"
#include "plugin/downloads.hpp"
#include "plugin/folders.hpp"
#include "plugin/registry.hpp"
#include "plugin/tarball_download.hpp"
#include "plugin/types.hpp"

namespace postwren::plugin::install {

struct InstallerOptions {
  downloads::DownloadOptions downloads = downloads::default_download_options();
  // Where staging folders are made: the system's temporary folder.
  std::filesystem::path temp_dir;
  // Moves an unpacked package into the plugins folder (tests hand in a failing one).
  RenameFn rename = &::rename;
};

// The options of a run: the build's hosts and the system's temporary folder.
InstallerOptions default_installer_options();

class Installer {
 public:
  explicit Installer(InstallerOptions options) : options_(std::move(options)) {}

  const InstallerOptions& options() const { return options_; }

  // The official catalog (the built-in copy when the download host fails), and one of
  // its entries ("official plugin not found: {id}"). No lock is needed.
  AppResult<catalog::OfficialPluginsManifest> fetch_official_catalog() const;
  AppResult<catalog::OfficialPluginCatalogEntry> fetch_catalog_entry(std::string_view plugin_id) const;

  // A spec beginning with "https://" is a tarball address (source Tarball, no digest,
  // not official); anything else is a package-registry spec (source Npm).
  AppResult<types::PluginInfo> install(registry::PluginRegistry& registry, std::string_view spec) const;

  // Downloads and installs the tarball at `url`; a package declaring another id than
  // `expected_id` fails with "plugin id mismatch: catalog expects {}, package has {}".
  AppResult<types::PluginInfo> install_from_tarball_url(registry::PluginRegistry& registry, std::string_view url,
                                                        const tarball::TarballExpectations& expected,
                                                        const std::optional<std::string>& expected_id,
                                                        const types::PluginSource& source) const;

  // Installs the unpacked package at `package_root` (inside `staging`, which is removed
  // whatever the outcome). Failures: the manifest's, the id mismatch, "backup existing
  // plugin failed: {}", "move plugin failed: {}", the adapter script's, the registry's.
  AppResult<types::PluginInfo> install_prepared_package(registry::PluginRegistry& registry,
                                                        const std::filesystem::path& package_root,
                                                        const types::PluginSource& source,
                                                        const std::filesystem::path& staging,
                                                        const std::optional<std::string>& expected_id) const;

  // Installs a checked catalog entry. An installed version above the catalog's fails
  // with "plugin-downgrade-blocked: installed {} > catalog {}"; the same version text
  // downloads nothing. `auto_update`, when given, is set afterwards.
  AppResult<types::PluginInfo> install_from_catalog_entry(registry::PluginRegistry& registry,
                                                          const catalog::OfficialPluginCatalogEntry& entry,
                                                          std::optional<bool> auto_update) const;

  // Copies a local plugin project and puts it in place (source LocalDir with its
  // canonical path).
  // Failures: "invalid local plugin dir {}: {}", the manifest's, "local plugin source
  // must be the original project directory, not the installed copy" (also when either
  // folder contains the other), the system's text when the old copy cannot be moved
  // aside, "copy plugin failed: {}", the adapter script's, "move plugin failed: {}"
  // (the copy renamed into place), the registry's.
  AppResult<types::PluginInfo> install_from_local_dir(registry::PluginRegistry& registry,
                                                      const std::filesystem::path& local_dir) const;

  // Installs a local plugin again from `local_dir`, or from the folder it was
  // installed from, keeping it disabled when it was. Failures: the look-up's,
  // "plugin-reinit-not-local: ...", "plugin-reinit-source-missing: {}",
  // "plugin-reinit-need-source: ...", then those of install_from_local_dir.
  AppResult<types::PluginInfo> reinit_from_local(registry::PluginRegistry& registry, std::string_view plugin_id,
                                                 const std::optional<std::filesystem::path>& local_dir) const;

  // The installed plugin with this id ("plugin not found: {}"), preferring the one in
  // <plugins>/<id> over another folder that declares the same id.
  static AppResult<types::PluginInfo> get_info(const registry::PluginRegistry& registry, std::string_view plugin_id);

  // Removes <plugins>/<id> (the system's text when that fails, with the index left
  // alone) and the id's index entry, then saves the index.
  static AppResult<void> uninstall(registry::PluginRegistry& registry, std::string_view plugin_id);

 private:
  InstallerOptions options_;
};

// Copies the manifest's main script to "adapter.iife.js" at the folder's root when
// that file is missing: "failed to copy plugin main entry to adapter.iife.js: {} -> {}: {}".
AppResult<void> ensure_adapter_iife_at_root(const std::filesystem::path& plugin_dir);

}  // namespace postwren::plugin::install
