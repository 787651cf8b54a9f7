/*
 * Brings the back end up step by step on the calling thread; only the start of the bridge is
 * handed to the pool. Failures of the data folder, settings, database and registry return an
 * error, because the state cannot be built without them. Once the state is registered, trouble
 * with the recovery folder, tray, menu or window is logged and start-up goes on, until the closing
 * event, whose failure is an error again. The stores are made as locals and then moved into the
 * state, so what later steps need is copied out first.
 */
#include "app/setup.hpp"

#include <ctime>

#include "app/image_scheme.hpp"
#include "app/installed_plugins.hpp"
#include "app/log_target.hpp"
#include "base/blocking_pool.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/page_events.hpp"
#include "bridge/http_routes.hpp"
#include "bridge/tool_routes.hpp"
#include "commands/state.hpp"
#include "commands/window.hpp"
#include "desktop/menu_bar.hpp"
#include "desktop/tray.hpp"
#include "infra/config/settings_file.hpp"
#include "infra/paths.hpp"
#include "infra/recovery.hpp"
#include "infra/updater_clean.hpp"
#include "plugin/folders.hpp"
#include "plugin/replacement.hpp"
#include "workspace/file_export.hpp"
#include "workspace/index_schema.hpp"

namespace postwren::app {

namespace {

namespace shell = platform::shell;

// Binds the bridge's port in the background; start-up does not wait for it.
void start_bridge(shell::AppHandle app, bridge::manager::ExtensionBridgeHandle bridge) {
  // The task owns its handles because the setup hook may have returned before it runs. A failed
  // start is only logged, and the program carries on without a listening bridge.
  base::blocking_pool::spawn([app = std::move(app), bridge = std::move(bridge)]() mutable {
    if (auto started = bridge->start(app); !started) {
      base::log::error(kLogTarget, "failed to start extension bridge: {}", started.error());
    }
  });
}

// Removes what a crash during a write left in `folder` (the walk of the article index
// does the same in the workspace).
void remove_crash_leftovers(const std::filesystem::path& folder) {
  // A start that finds nothing to remove writes no log line.
  if (const std::size_t removed = base::fs::remove_stale_temporaries(folder); removed > 0) {
    base::log::info(kLogTarget, "removed {} stale temporary files from {}", removed, folder.string());
  }
}

// Finishes or undoes the plugin replacements a crash interrupted, and removes the
// staging folders of plugin downloads a crash left in the temporary folder.
void repair_plugin_installs(const plugin::registry::PluginRegistry& registry, const std::filesystem::path& temp_dir) {
  // Needs a registry that has already been created, whereas the staging folders are looked for in
  // the temporary folder alone, with the current time passed along.
  plugin::install::repair_interrupted_replacements(registry);
  const std::size_t removed = plugin::install::remove_stale_staging_folders(temp_dir, ::time(nullptr));
  if (removed > 0) {
    base::log::info(kLogTarget, "removed {} stale plugin staging folders from {}", removed, temp_dir.string());
  }
}

// Removes what a crash during an export left beside its target.
void remove_export_leftovers(const std::filesystem::path& data_dir) {
  namespace file_export = workspace::file_export;
  const std::size_t removed = file_export::remove_interrupted_exports(data_dir / file_export::kExportNotesFolder);
  if (removed > 0) base::log::info(kLogTarget, "removed {} stale temporary files beside export targets", removed);
}

}  // namespace

std::expected<void, std::string> setup_hook(shell::AppHandle& app, const Services& services) {
  infra::updater_clean::clean_updater_files();

  auto data_dir = infra::paths::app_data_dir(app);
  if (!data_dir) return std::unexpected(data_dir.error().message());
  // The clean-up comes before this hook opens the settings and the database, so no temporary file
  // of its own can be among those removed.
  remove_crash_leftovers(*data_dir);
  remove_crash_leftovers(*data_dir / infra::recovery::kFolderName);
  remove_export_leftovers(*data_dir);
  std::shared_ptr<platform::keychain::Keychain> keychain = platform::keychain::make_secret_service();
  // The keychain object is passed, not the pointer to it. Moving the shared pointer into the state
  // later leaves that object at the same address.
  infra::config::SettingsFile settings_file(*data_dir, *keychain);
  auto config = settings_file.load_or_default();
  // Loading can fail in spite of the fallback to defaults, and start-up then stops instead of
  // going on with settings that were not read.
  if (!config) return std::unexpected(config.error().message());

  base::log::info(kLogTarget, "lib setup: initializing workspace index db");
  auto db = infra::db::DbConn::open_file(*data_dir / infra::db::kDatabaseFileName, workspace::index::kOwnTables);
  if (!db) return std::unexpected("failed to open workspace index db: " + db.error().message());
  base::log::info(kLogTarget, "lib setup: workspace index db opened");

  base::log::info(kLogTarget, "lib setup: initializing plugin registry");
  auto registry = plugin::registry::PluginRegistry::create_in(*data_dir);
  if (!registry) return std::unexpected("failed to init plugin registry: " + registry.error().message());
  base::log::info(kLogTarget, "lib setup: plugin registry initialized");
  // A copy, since the registry is moved into its shared holder below while the path is still
  // needed for the bridge options.
  const auto plugins_dir = registry->plugins_dir();
  remove_crash_leftovers(plugins_dir);
  // Done while this function is the registry's sole owner: no lock is needed, and the bridge
  // cannot list plugins before the repair has ended.
  repair_plugin_installs(*registry, services.plugins.temp_dir);
  // From here the registry is reached through its lock, and the bridge's plugin list and the state
  // share this one instance.
  auto shared_registry = std::make_shared<base::Poisonable<plugin::registry::PluginRegistry>>(std::move(*registry));

  bridge::manager::BridgeOptions bridge_options;
  bridge_options.default_port = services.bridge_default_port;
  // Takes a copy of the shared pointer, so it must come before the pointer is moved into the
  // state.
  bridge_options.plugins = installed_plugins(shared_registry, plugins_dir);
  // The tool routes are asked first; only requests they decline reach the route table.
  bridge_options.http_routes = bridge::http_routes::chain(
      {bridge::tool_routes::try_serve, bridge::http_routes::route_table(plugin_files(plugins_dir))});
  // Only creates the handle from the configured port and token, which have to be read before the
  // settings are moved away. Listening begins in start_bridge.
  auto bridge = bridge::manager::ExtensionBridgeHandle::create(config->bridge.port, config->bridge.token,
                                                               std::move(bridge_options));
  // Copied because the settings move into the state next, while the tray and the menu still need
  // the language.
  const std::string language = config->language;
  // Empties the locals passed with std::move, so later steps must go through the state. The bridge
  // handle is copied, as start_bridge uses it again below.
  auto state = std::make_shared<commands::AppState>(
      std::move(*data_dir), std::move(keychain), std::move(settings_file), std::move(*config), bridge, std::move(*db),
      std::move(shared_registry), services.github, services.plugins, services.blogs);
  // Registered before the tray, the window and the bridge, so that whatever they set going can
  // already find the state.
  app.manage(state);
  image_scheme::register_scheme(app.backend(), state);
  // Its folder private again and copies of earlier versions taken in, before the page
  // asks for them.
  if (auto prepared = state->recovery.prepare(); !prepared) {
    base::log::error(kLogTarget, "the recovery folder is not usable: {}", prepared.error().message());
  }

  if (auto built = desktop::tray::build(app, state->tray, language); !built) {
    base::log::error(kLogTarget, "failed to build tray icon: {}", built.error().message());
  }

  if (auto rebuilt = desktop::menu_bar::rebuild_with_language(app, language); !rebuilt) {
    base::log::error(kLogTarget, "failed to rebuild app menu on startup: {}", rebuilt.error());
  }
  if (auto configured = commands::window::configure_main_window(app); !configured) {
    base::log::error(kLogTarget, "failed to configure main window titlebar: {}", configured.error());
  }

  // Comes after the state is registered, and the event below does not wait for it: the page may
  // hear that the back end is ready before the bridge listens.
  start_bridge(app, bridge);

  // By the time this fails, the bridge task may already be running.
  if (auto sent = app.emit(base::page_events::kBackendReady, nullptr); !sent)
    return std::unexpected(sent.error().message());
  return {};
}

}  // namespace postwren::app
