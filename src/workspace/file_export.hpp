// Exporting content the front end prepared to a file at a path it chose. The path
// is used as sent (a relative one is taken from the process's working folder) and
// is not limited to the workspace. Errors are the system's or the decoder's own texts.
//
// The export commands run `ensure_parent`, then record the audit event "export",
// then write with `write_text` or `write_base64`.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace postwren::workspace::file_export {

// Creates the target's folder with its missing parents (an existing one is fine).
std::expected<void, std::string> ensure_parent(std::string_view file_path);

// Replaces the file with the text's bytes.
std::expected<void, std::string> write_text(std::string_view file_path, std::string_view content);

// Decodes standard Base64 strictly (padding exactly where needed, unused bits zero,
// no white space) and replaces the file with the bytes.
std::expected<void, std::string> write_base64(std::string_view file_path, std::string_view base64);

}  // namespace postwren::workspace::file_export
