// The main window's native form and its coming to the front, the application menu
// shown inside a window, and a page's part in closing its window.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/json/record_reader.hpp"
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

// guard_window_close: while `guarded`, the calling window's page is asked (event
// "window:close-requested") before its window closes and before the program quits or
// restarts, so that it can save or give up its unsaved work first.
std::expected<void, std::string> guard_window_close(platform::shell::AppHandle app, platform::shell::Window& window,
                                                    bool guarded);

// answer_close_request: the calling page's answer to a close request: "asking" (its
// user decides; the close waits), "proceed" or "cancel".
std::expected<void, std::string> answer_close_request(platform::shell::AppHandle app, platform::shell::Window& window,
                                                      std::uint64_t request_id, platform::shell::CloseAnswer answer);

}  // namespace postwren::commands::window

namespace postwren::base::json {
// "asking", "proceed" or "cancel", exactly.
template <>
struct Reader<platform::shell::CloseAnswer> {
  static Result<platform::shell::CloseAnswer> read(const Node& node);
};
}  // namespace postwren::base::json
