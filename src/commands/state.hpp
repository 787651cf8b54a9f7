// AppState: the state the whole back end shares, registered once by the setup hook.
//
// Lock order: the settings mutex before the database mutex; the bridge handle's own
// application-handle lock before the plugin-registry mutex. No mutex of AppState is
// held across a wait for the extension bridge or the network.
#pragma once

#include "base/poisonable.hpp"
#include "bridge/manager/handle.hpp"
#include "infra/config/app_config.hpp"
#include "infra/db.hpp"
#include "plugin/registry.hpp"

namespace postwren::commands {

struct AppState {
  AppState(infra::config::AppConfig config_value, postwren::bridge::manager::ExtensionBridgeHandle bridge_handle,
           infra::db::DbConn db_conn, postwren::plugin::registry::PluginRegistry registry)
      : config(std::move(config_value)),
        bridge(std::move(bridge_handle)),
        db(std::move(db_conn)),
        plugin_registry(std::move(registry)) {}

  base::Poisonable<infra::config::AppConfig> config;       // the settings mutex
  postwren::bridge::manager::ExtensionBridgeHandle bridge;  // shared; locks of its own
  base::Poisonable<infra::db::DbConn> db;                  // the database mutex
  base::Poisonable<postwren::plugin::registry::PluginRegistry> plugin_registry;
};

}  // namespace postwren::commands
