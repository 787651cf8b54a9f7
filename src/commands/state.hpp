// AppState: the state the whole back end shares, built once by the setup hook with
// the stores over the application-data folder.
//
// Lock order: the settings mutex before the database mutex; the bridge handle's own
// application-handle lock before the plugin-registry mutex. No mutex of AppState is
// held across a wait for the extension bridge or the network.
#pragma once

#include <filesystem>
#include <memory>

#include "base/poisonable.hpp"
#include "bridge/manager/handle.hpp"
#include "commands/bridge_applier.hpp"
#include "desktop/tray.hpp"
#include "infra/accounts.hpp"
#include "infra/config/app_config.hpp"
#include "infra/config/settings_file.hpp"
#include "infra/db.hpp"
#include "infra/recovery.hpp"
#include "platform/keychain.hpp"
#include "plugin/installer.hpp"
#include "plugin/registry.hpp"
#include "publish/cms.hpp"
#include "publish/running_publishes.hpp"
#include "workspace/index.hpp"
#include "workspace_sync/github_client.hpp"
#include "workspace_sync/pull_note.hpp"

namespace postwren::commands {

using SharedPluginRegistry = std::shared_ptr<base::Poisonable<postwren::plugin::registry::PluginRegistry>>;

struct AppState {
  // The stores work in `data_dir` and keep their secrets in `keychain_store`;
  // `config_value` is what `settings` loaded (which remembers the secrets it read).
  AppState(std::filesystem::path data_dir, std::shared_ptr<platform::keychain::Keychain> keychain_store,
           infra::config::SettingsFile settings, infra::config::AppConfig config_value,
           postwren::bridge::manager::ExtensionBridgeHandle bridge_handle, infra::db::DbConn db_conn,
           SharedPluginRegistry registry, postwren::workspace_sync::github::Endpoint github_endpoint = {},
           postwren::plugin::install::InstallerOptions installer_options =
               postwren::plugin::install::default_installer_options(),
           postwren::publish::cms::ClientOptions blog_options = {})
      : app_data_dir(std::move(data_dir)),
        keychain(std::move(keychain_store)),
        settings_file(std::move(settings)),
        accounts(app_data_dir, *keychain),
        recovery(app_data_dir / infra::recovery::kFolderName),
        config(std::move(config_value)),
        bridge(std::move(bridge_handle)),
        db(std::move(db_conn)),
        plugin_registry(std::move(registry)),
        installer(std::move(installer_options)),
        github(std::move(github_endpoint)),
        blogs(std::move(blog_options)),
        pull_note(app_data_dir) {}

  const std::filesystem::path app_data_dir;  // settings, accounts, history, database, plugins, recovery copies
  const std::shared_ptr<platform::keychain::Keychain> keychain;
  const infra::config::SettingsFile settings_file;
  const infra::accounts::AccountStore accounts;
  infra::recovery::RecoveryStore recovery;                   // the editor's unsaved text, kept until saved or given up
  base::Poisonable<infra::config::AppConfig> config;         // the settings mutex
  postwren::bridge::manager::ExtensionBridgeHandle bridge;   // shared; locks of its own
  BridgeApplier bridge_applier;                              // the settings changes' way to the bridge
  base::Poisonable<infra::db::DbConn> db;                    // the database mutex
  postwren::workspace::index::ListingCache article_listing;  // under the database mutex
  SharedPluginRegistry plugin_registry;                      // shared with the bridge's plugin list
  const postwren::plugin::install::Installer installer;      // installs into the registry's folder
  desktop::tray::TrayHandle tray;                            // the tray icon, when it could be built
  const postwren::workspace_sync::github::Endpoint github;   // where the workspace sync finds GitHub
  const postwren::publish::cms::ClientOptions blogs;         // the limits of requests to self-hosted blogs
  postwren::publish::RunningPublishes publish_runs;          // what cancel_sync reaches
  postwren::workspace_sync::PullNote pull_note;              // a pull not finished holds up pushes
};

}  // namespace postwren::commands
