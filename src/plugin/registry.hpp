// The registry of installed plugins. The sub-folders of the plugins folder decide
// which plugins exist; the index file "plugin-index.json" in that folder adds, per
// plugin id, the enabled and auto-update flags, the source and the installation time.
// The in-memory index is the authority once loaded: every change is made to it first
// and then the whole index is written out (atomically).
//
// Not thread-safe: every caller holds the registry mutex of the application state
// for the whole call, and across a sequence of calls that belong together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/json/value.hpp"
#include "plugin/types.hpp"

namespace postwren::plugin::registry {

inline constexpr std::string_view kIndexFileName = "plugin-index.json";

// One plugin's index entry; written with the keys "enabled", "auto_update",
// "source", "installed_at" in this order.
struct PluginIndexEntry {
  bool enabled = true;
  bool auto_update = true;
  // Normally the stored form of a PluginSource, but kept untyped as read (null
  // included).
  base::json::Value source = nullptr;
  std::uint64_t installed_at = 0;
};

// An installed plugin and the folder it was listed from.
struct InstalledPlugin {
  std::filesystem::path dir;
  types::PluginInfo info;
};

class PluginRegistry {
 public:
  using Index = std::map<std::string, PluginIndexEntry, std::less<>>;

  // The registry of <app data dir>/plugins: creates the folder when missing and loads
  // the index. Failures are Plugin errors with the system's or the JSON reader's text.
  static AppResult<PluginRegistry> create_in(const std::filesystem::path& app_data_dir);

  // The index file of a plugins folder: empty when the file is missing; a file that
  // cannot be read or is not a valid index fails.
  static AppResult<Index> load_index(const std::filesystem::path& plugins_dir);

  const std::filesystem::path& plugins_dir() const { return plugins_dir_; }

  // Direct access for installing and uninstalling; call save_index after a change.
  Index& index() { return index_; }
  const Index& index() const { return index_; }

  // Writes the whole index, pretty-printed; the in-memory index stays as it is when
  // writing fails.
  AppResult<void> save_index() const;

  // Every sub-folder (not a link, nor a folder a replacement set aside) with a valid
  // manifest, in the order the system lists them, with its index entry or the defaults
  // (enabled, auto-update on, installed at 0, the local-folder source of its folder).
  // Writes nothing.
  AppResult<std::vector<InstalledPlugin>> list_with_dirs() const;
  // The records of list_with_dirs, disabled plugins included.
  AppResult<std::vector<types::PluginInfo>> list() const;
  // The manifest ids of the enabled plugins in list_with_dirs, which reads every
  // manifest afresh on each call.
  AppResult<std::vector<std::string>> enabled_plugin_ids() const;

  // Sets the flag; an id without entry gets one (local-folder source of
  // <plugins>/<id>, installed now, auto-update on). Saves the index.
  AppResult<void> set_enabled(std::string_view id, bool enabled);
  // Fails with "plugin not indexed: {id}" for an id without entry. Saves the index.
  AppResult<void> set_auto_update(std::string_view id, bool auto_update);
  // Replaces the id's entry with the source, installed now (or at `not_before` when
  // the clock reads earlier); auto-update as given, else the existing entry's, else
  // on. Saves the index.
  AppResult<void> upsert_index_with_options(std::string_view id, const types::PluginSource& source, bool enabled,
                                            std::optional<bool> auto_update, std::uint64_t not_before = 0);
  // An installation: keeps an existing entry's flags (a new one is enabled with
  // auto-update on), renews the time as above and replaces the source. Saves the index.
  AppResult<void> upsert_index_preserve_enabled(std::string_view id, const types::PluginSource& source,
                                                std::uint64_t not_before = 0);

 private:
  static AppResult<PluginRegistry> open(std::filesystem::path plugins_dir);

  PluginRegistry(std::filesystem::path plugins_dir, Index index)
      : plugins_dir_(std::move(plugins_dir)), index_(std::move(index)) {}

  std::filesystem::path plugins_dir_;
  Index index_;
};

}  // namespace postwren::plugin::registry
