// Exporting content the front end prepared to a file at a path it chose. The path
// is taken as the system takes it (relative to the process's working folder when it
// is not absolute), is not limited to the workspace, and must name a file (see
// `check_target`). Errors are the system's or the decoder's own texts.
//
// The export commands run `ensure_parent`, then record the audit event "export", so
// that every call that got as far leaves its event, then refuse what `check_target`
// refuses, then write with `write_text` or `write_base64` to the target it gave.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace postwren::workspace::file_export {

// The target (see `in_working_folder`), once it is known that it can be a file of the
// user's choosing. Refused: a folder, with the system's text for one (an existing
// folder, links followed, or a path ending in "/", "." or ".."), and an existing
// target of any other kind that is no regular file, links followed ("export target is
// not a regular file: {path}": a device, a FIFO or a socket is never replaced).
// Touches nothing.
std::expected<std::filesystem::path, std::string> check_target(std::string_view file_path);

// The target as the system takes the path: relative to the process's working folder
// when it is not absolute. A NUL, which would cut the path short at every system call,
// is refused with the system's text for an invalid argument.
std::expected<std::filesystem::path, std::string> in_working_folder(std::string_view file_path);

// Refuses an existing target of a kind that is neither a regular file nor a folder,
// links followed ("export target is not a regular file: {file_path}"), as
// `check_target` does. Touches nothing.
std::expected<void, std::string> refuse_special_file(const std::filesystem::path& target, std::string_view file_path);

// Creates the target's folder with its missing parents (an existing one is fine);
// gives the target (see `in_working_folder`). A path that can only name a folder
// ("x/", "x/.", "x/..") makes nothing: `check_target` refuses it.
std::expected<std::filesystem::path, std::string> ensure_parent(std::string_view file_path);

// Replaces the file with the text's bytes.
std::expected<void, std::string> write_text(std::string_view file_path, std::string_view content);

// Decodes standard Base64 strictly (padding exactly where needed, unused bits zero,
// no white space) and replaces the file with the bytes.
std::expected<void, std::string> write_base64(std::string_view file_path, std::string_view base64);

// While an export is written, a note in a folder of the program's own names the file
// it replaces (links followed as the write follows them), so that the next start can
// remove the temporary file a crash leaves beside it, in a folder the program never
// lists otherwise (see `remove_interrupted_exports`). The note is flushed to disk
// before the export writes anything, and removed when the note object goes. When it
// cannot be written, that is logged and the export goes ahead without it.
class ExportNote {
 public:
  ExportNote(const std::filesystem::path& notes_folder, std::string_view file_path);
  ~ExportNote();
  ExportNote(const ExportNote&) = delete;
  ExportNote& operator=(const ExportNote&) = delete;

 private:
  std::filesystem::path note_;
};

// The folder of the notes in the application-data folder.
inline constexpr std::string_view kExportNotesFolder = "pending-exports";

// For every note in `notes_folder`: removes the temporary files of the noted target
// older than a minute (see `base::fs::remove_if_stale_temporary`), and the note once no
// temporary file of that target is left. Also removes what a crash left of a note's
// own write. How many temporary files beside export targets it removed.
std::size_t remove_interrupted_exports(const std::filesystem::path& notes_folder);

}  // namespace postwren::workspace::file_export
