// The main window's native form and its coming to the front, and the application menu
// shown inside a window.
#pragma once

#include <expected>
#include <string>

#include "platform/shell/app.hpp"

namespace postwren::commands::window {

// Switches the main window's native decorations off and its shadow on, then shows it.
// The first step the shell refuses ends it with the shell's error text.
std::expected<void, std::string> configure_main_window(platform::shell::AppHandle& app);

// Brings the main window to the front: out of the minimised state, shown and focused.
// A main window that was closed while another window kept the program running is made
// anew, as the tray makes it.
std::expected<void, std::string> present_main_window(platform::shell::AppHandle& app);

// Pops the application menu up in `window` at the pointer; without an application
// menu it does nothing.
std::expected<void, std::string> popup_app_menu(platform::shell::AppHandle app, platform::shell::Window& window);

}  // namespace postwren::commands::window
