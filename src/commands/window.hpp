// The main window's appearance.
#pragma once

#include <expected>
#include <string>

#include "platform/shell/app.hpp"

namespace postwren::commands::window {

// Switches the main window's native decorations off and its shadow on, then shows it.
// The first step the shell refuses ends it with the shell's error text.
std::expected<void, std::string> configure_main_window(platform::shell::AppHandle& app);

}  // namespace postwren::commands::window
