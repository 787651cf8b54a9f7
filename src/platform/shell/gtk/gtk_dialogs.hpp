// The desktop's own dialogs, for the gtk backend. Main thread only.
#pragma once

#include <functional>
#include <optional>

#include "platform/shell/about.hpp"
#include "platform/shell/file_path.hpp"

namespace postwren::platform::shell::gtk {

// The platform's About panel, over `parent` (a GtkWindow*, may be null).
void show_about(void* parent, const AboutFacts& facts);

// Shows the desktop's folder chooser over `parent` (a GtkWindow*, may be null) and
// hands `done` the chosen folder, or nothing when the user cancelled. Returns at once.
void pick_folder(void* parent, std::function<void(std::optional<FilePath>)> done);

// The same with the desktop's file chooser: a file to open, or where to save one (the
// chooser asks before it replaces a file).
void pick_file(void* parent, const FileDialog& dialog, std::function<void(std::optional<FilePath>)> done);

}  // namespace postwren::platform::shell::gtk
