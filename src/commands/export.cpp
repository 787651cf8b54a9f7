#include "commands/export.hpp"

#include <optional>

#include "commands/audit.hpp"
#include "commands/state.hpp"
#include "workspace/file_export.hpp"

namespace postwren::commands::exports {

namespace file_export = postwren::workspace::file_export;

std::expected<void, std::string> ensure_parent_and_audit(commands::AppState& state, const std::string& file_path) {
  if (auto made = file_export::ensure_parent(file_path); !made) return made;
  audit::record_user_event(state, "export", "file", file_path, std::nullopt);
  return {};
}

namespace {

// Noted in the data folder while it is written, for the clean-up after a crash.
file_export::ExportNote note_export(const commands::AppState& state, const std::string& file_path) {
  return file_export::ExportNote(state.app_data_dir / file_export::kExportNotesFolder, file_path);
}

}  // namespace

std::expected<void, std::string> export_text_to_file(commands::AppState& state, std::string file_path,
                                                     std::string content) {
  if (auto ready = ensure_parent_and_audit(state, file_path); !ready) return ready;
  const auto note = note_export(state, file_path);
  return file_export::write_text(file_path, content);
}

std::expected<void, std::string> export_base64_to_file(commands::AppState& state, std::string file_path,
                                                       std::string base64) {
  if (auto ready = ensure_parent_and_audit(state, file_path); !ready) return ready;
  const auto note = note_export(state, file_path);
  return file_export::write_base64(file_path, base64);
}

}  // namespace postwren::commands::exports
