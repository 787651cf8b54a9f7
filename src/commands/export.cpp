/*
 * Writes prepared content to a path the user chose. Both commands run the same three steps:
 * `ensure_parent_and_audit` prepares and checks the target, a note is made in the data folder, and
 * the content is written. They differ only in the writer called, and the first error ends the
 * command.
 */
#include "commands/export.hpp"

#include <optional>

#include "commands/audit.hpp"
#include "commands/state.hpp"
#include "workspace/file_export.hpp"

namespace postwren::commands::exports {

namespace file_export = postwren::workspace::file_export;
namespace actions = infra::audit::actions;

std::expected<std::filesystem::path, std::string> ensure_parent_and_audit(commands::AppState& state,
                                                                          const std::string& file_path) {
  auto target = file_export::ensure_parent(file_path);
  // A folder that cannot be made ends the export here, before any audit event exists.
  if (!target) return target;
  audit::record_user_event(state, actions::kExportFile, file_path, std::nullopt);
  return file_export::check_target(file_path);
}

namespace {

// Noted in the data folder while it is written, for the clean-up after a crash.
file_export::ExportNote note_export(const commands::AppState& state, const std::filesystem::path& target) {
  return file_export::ExportNote(state.app_data_dir / file_export::kExportNotesFolder, target.native());
}

}  // namespace

std::expected<void, std::string> export_text_to_file(commands::AppState& state, std::string file_path,
                                                     std::string content) {
  auto target = ensure_parent_and_audit(state, file_path);
  if (!target) return std::unexpected(target.error());
  // The note must be a named local: it then lives until the write in the return statement has
  // finished, where an unnamed temporary would be gone before the write began.
  const auto note = note_export(state, *target);
  return file_export::write_text(target->native(), content);
}

std::expected<void, std::string> export_base64_to_file(commands::AppState& state, std::string file_path,
                                                       std::string base64) {
  auto target = ensure_parent_and_audit(state, file_path);
  if (!target) return std::unexpected(target.error());
  const auto note = note_export(state, *target);
  return file_export::write_base64(target->native(), base64);
}

}  // namespace postwren::commands::exports
