// The export commands: content the front end prepared, written to a file at the path
// it sends (taken as the system takes it, relative to the working folder when it is
// not absolute; not limited to the workspace; an existing file is replaced). Errors
// are the system's or the Base64 decoder's own texts.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace postwren::commands {
struct AppState;
}

// "export" is a keyword, hence the plural.
namespace postwren::commands::exports {

// The step both commands begin with: creates the target's folder with its missing
// parents, then records the audit event "export" on the path as sent, then refuses a
// target that is no file of the user's choosing (a folder, a FIFO, a device...); gives
// the target. The event is recorded before the target is looked at and before the
// content is decoded or written, so it stays when they fail.
std::expected<std::filesystem::path, std::string> ensure_parent_and_audit(commands::AppState& state,
                                                                          const std::string& file_path);

std::expected<void, std::string> export_text_to_file(commands::AppState& state, std::string file_path,
                                                     std::string content);
// Decodes standard Base64 strictly and writes the bytes.
std::expected<void, std::string> export_base64_to_file(commands::AppState& state, std::string file_path,
                                                       std::string base64);

}  // namespace postwren::commands::exports
