// pick_file: the desktop's file dialog for the page, which then hands the chosen path to
// the command that reads or writes it (an import, an export).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/json/record_reader.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/file_path.hpp"

namespace postwren::commands::file_dialog {

using Purpose = platform::shell::FileDialog::Purpose;

// The local path of the file the user chose to open (`purpose` Open) or to save to
// (Save, the dialog offering `suggested_name`), or nothing when the user cancelled or
// no dialog answers. An answer that names no local path fails with "invalid path: "
// and why. Waits for the dialog, so it runs off the main thread.
std::expected<std::optional<std::string>, std::string> pick_file(platform::shell::AppHandle app, Purpose purpose,
                                                                 std::optional<std::string> suggested_name);

}  // namespace postwren::commands::file_dialog

namespace postwren::base::json {
// "open" or "save", exactly.
template <>
struct Reader<commands::file_dialog::Purpose> {
  static Result<commands::file_dialog::Purpose> read(const Node& node);
};
}  // namespace postwren::base::json
