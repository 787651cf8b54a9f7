// One replacement of an installed plugin's folder <plugins>/<id>, shared by every way
// of installing: the old folder is moved aside, the caller puts the new copy in, its
// adapter script and index entry are made, and the outcome either keeps the new copy
// (the old one is deleted) or undoes everything (the new copy removed, the old folder
// moved back, the id's previous index entry restored and saved).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/errors.hpp"
#include "plugin/registry.hpp"
#include "plugin/types.hpp"

namespace postwren::plugin::manager {

class Replacement {
 public:
  Replacement(registry::PluginRegistry& registry, std::string plugin_id);

  // <plugins>/<id>, where the new copy goes.
  const std::filesystem::path& target() const { return target_; }

  // Moves an existing <plugins>/<id> to <id>.backup-<seconds>; nothing has changed when
  // this fails.
  std::expected<void, std::error_code> move_old_aside();

  // Once the new copy is at target(): its adapter script, its index entry with
  // `source`, and its record.
  AppResult<types::PluginInfo> complete(const types::PluginSource& source);

  // Keeps the new copy on success, undoes the replacement on failure; returns `outcome`.
  // What goes wrong while undoing is logged, never reported.
  AppResult<types::PluginInfo> conclude(AppResult<types::PluginInfo> outcome);

 private:
  void roll_back();

  registry::PluginRegistry& registry_;
  std::string id_;
  std::filesystem::path target_;
  std::optional<std::filesystem::path> backup_;
  std::optional<registry::PluginIndexEntry> previous_entry_;
  bool index_written_ = false;
};

}  // namespace postwren::plugin::manager
