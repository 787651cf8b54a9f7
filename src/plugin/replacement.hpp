// One replacement of an installed plugin's folder <plugins>/<id>, shared by every way
// of installing, and the repair at start-up of the replacements a crash interrupted.
//
// The old folder is moved aside as a backup, the caller puts the new copy in, its
// adapter script and index entry are made. Then either the backup becomes a discard
// in one rename and is deleted (the new copy stays), or everything is undone: the
// id's previous index entry restored and saved first, then the new copy removed and
// the backup moved back. So the folders' names and the saved index alone tell, after
// a crash at any step, whether the replacement had finished.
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
  void discard_backup();
  void roll_back();

  registry::PluginRegistry& registry_;
  std::string id_;
  std::filesystem::path target_;
  std::optional<std::filesystem::path> backup_;
  std::optional<registry::PluginIndexEntry> previous_entry_;
  bool index_written_ = false;
};

// Finishes or undoes, per plugin id, what interrupted replacements left beside
// <plugins>/<id>, judged by the folders' names and the id's index entry:
// - a discard belongs to a finished replacement and is deleted;
// - a backup whose seconds lie before the entry's installation time was left by a
//   replacement that was indexed, so finished (a former version deleted backups in
//   place), and is deleted;
// - every other backup belongs to a replacement that did not finish: the oldest of
//   them, the folder that was in place before the first of those, is moved back to
//   <plugins>/<id> in place of whatever is there, and the others are deleted; when
//   that move fails nothing else is deleted.
// Links are never followed, and folders set aside under names of other forms are left
// alone. Never fails: what goes wrong is logged.
void repair_interrupted_replacements(const registry::PluginRegistry& registry);

}  // namespace postwren::plugin::manager
