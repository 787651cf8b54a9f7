// set_window_theme: the calling window's light or dark appearance, or the system's.
#pragma once

#include <expected>
#include <string>

#include "base/json/record_reader.hpp"
#include "platform/shell/app.hpp"

namespace postwren::commands::theme {

enum class WindowTheme { Light, Dark, System };

// Sets the shell's theme of the window (its page follows it), then the native
// window's own appearance on the main thread, and waits for that.
std::expected<void, std::string> set_window_theme(platform::shell::Window& window, WindowTheme theme);

}  // namespace postwren::commands::theme

namespace postwren::base::json {
// "light", "dark" or "system", exactly.
template <>
struct Reader<commands::theme::WindowTheme> {
  static Result<commands::theme::WindowTheme> read(const Node& node);
};
}  // namespace postwren::base::json
