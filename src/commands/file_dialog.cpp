/*
 * Runs the desktop's file dialog and turns its answer into a local path string, and reads the
 * dialog's purpose from JSON.
 */
#include "commands/file_dialog.hpp"

#include "platform/shell/facilities.hpp"

namespace postwren::commands::file_dialog {

namespace shell = platform::shell;

std::expected<std::optional<std::string>, std::string> pick_file(shell::AppHandle app, Purpose purpose,
                                                                 std::optional<std::string> suggested_name) {
  // Without a dialog to ask, no answer ever arrives: the same as a cancel.
  auto dialogs = app.try_state<shell::DialogFacility>();
  // An absent suggestion reaches the dialog as an empty name.
  auto answer = dialogs ? dialogs->pick_file(app, {purpose, suggested_name.value_or("")}) : std::nullopt;
  // A missing dialog facility and a cancelled dialog both end here, as a success without a path;
  // the error side is kept for answers that cannot be converted.
  if (!answer) return std::nullopt;
  auto path = shell::to_local_path(*answer);
  if (!path) return std::unexpected("invalid path: " + path.error());
  return path->string();
}

}  // namespace postwren::commands::file_dialog

namespace postwren::base::json {

Result<commands::file_dialog::Purpose> Reader<commands::file_dialog::Purpose>::read(const Node& node) {
  using commands::file_dialog::Purpose;
  static const Enum<Purpose> kEnum("FilePurpose", {{"open", Purpose::Open}, {"save", Purpose::Save}});
  return kEnum.read(node);
}

}  // namespace postwren::base::json
