// One installation into a plugin's folder <plugins>/<id>, shared by every way of
// installing, and the repair at start-up of the installations a crash interrupted.
//
// The new copy is put beside the folder, as incoming, by the caller. An old folder is
// moved aside as a backup. Once the new copy is whole, its adapter script is made, it
// is renamed into place and its index entry is written. Then either the backup
// becomes a discard in one rename and is deleted (the new copy stays), or everything
// is undone: the id's previous index entry restored and saved first, then the new
// copy removed and the backup moved back. So the folders' names and the saved index
// alone tell, after a crash at any step, whether the installation had finished: a
// plugin is never listed with part of its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/errors.hpp"
#include "plugin/registry.hpp"
#include "plugin/types.hpp"

namespace postwren::plugin::install {

class Replacement {
 public:
  Replacement(registry::PluginRegistry& registry, std::string plugin_id);

  // <plugins>/<id>.incoming-<seconds>, where the caller puts the new copy: it does
  // not exist once move_old_aside has succeeded.
  const std::filesystem::path& incoming() const { return incoming_; }

  // Removes what an earlier failure left at incoming(), then moves an existing
  // <plugins>/<id> to <id>.backup-<seconds>, the seconds later than the id's index
  // entry was written (the repair tells the two apart by them); nothing has changed
  // when this fails.
  std::expected<void, std::error_code> move_old_aside();

  // Once the new copy is whole at incoming(): its adapter script, the rename to
  // <plugins>/<id> ("move plugin failed: {}"), its index entry with `source` written
  // no earlier than the backup's second, and its record.
  AppResult<types::PluginInfo> complete(const types::PluginSource& source);

  // Keeps the new copy on success, undoes the replacement on failure; returns `outcome`.
  // What goes wrong while undoing is logged, never reported.
  AppResult<types::PluginInfo> conclude(AppResult<types::PluginInfo> outcome);

 private:
  void discard_backup();
  void roll_back();

  registry::PluginRegistry& registry_;
  std::string id_;
  std::filesystem::path target_;
  std::filesystem::path incoming_;
  std::optional<std::filesystem::path> backup_;
  std::uint64_t backup_seconds_ = 0;
  std::optional<registry::PluginIndexEntry> previous_entry_;
  bool index_written_ = false;
};

// Finishes or undoes, per plugin id, what interrupted installations left beside
// <plugins>/<id>, judged by the folders' names and the id's index entry:
// - an incoming copy never became the plugin and is deleted;
// - a discard belongs to a finished replacement and is deleted;
// - a backup whose seconds are not after the entry's installation time was left by a
//   replacement that was indexed, so finished (a former version deleted backups in
//   place), and is deleted;
// - every other backup belongs to a replacement that did not finish: the oldest of
//   them, the folder that was in place before the first of those, is moved back to
//   <plugins>/<id> in place of whatever is there, and the others are deleted; when
//   that move fails nothing else is deleted.
// Links are never followed, and folders set aside under names of other forms are left
// alone. Never fails: what goes wrong is logged.
void repair_interrupted_replacements(const registry::PluginRegistry& registry);

}  // namespace postwren::plugin::install
