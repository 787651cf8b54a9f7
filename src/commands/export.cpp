#include "commands/export.hpp"

#include <optional>

#include "commands/audit.hpp"
#include "workspace/file_export.hpp"

namespace postwren::commands::exports {

namespace file_export = postwren::workspace::file_export;

std::expected<void, std::string> ensure_parent_and_audit(commands::AppState& state, const std::string& file_path) {
  if (auto made = file_export::ensure_parent(file_path); !made) return made;
  audit::record_user_event(state, "export", "file", file_path, std::nullopt);
  return {};
}

std::expected<void, std::string> export_text_to_file(commands::AppState& state, std::string file_path,
                                                     std::string content) {
  if (auto ready = ensure_parent_and_audit(state, file_path); !ready) return ready;
  return file_export::write_text(file_path, content);
}

std::expected<void, std::string> export_base64_to_file(commands::AppState& state, std::string file_path,
                                                       std::string base64) {
  if (auto ready = ensure_parent_and_audit(state, file_path); !ready) return ready;
  return file_export::write_base64(file_path, base64);
}

}  // namespace postwren::commands::exports
