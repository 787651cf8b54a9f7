// The desktop's clipboard, for the gtk backend. Main thread only.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/shell/types.hpp"

namespace postwren::platform::shell::gtk {

// Offers `text`, and `html` as text/html when given, until another program takes the
// clipboard; a clipboard manager keeps both once the program has ended.
std::expected<void, ShellError> write_clipboard(const std::string& text, const std::optional<std::string>& html);

// The clipboard's text; empty when it holds none.
std::string read_clipboard_text();

}  // namespace postwren::platform::shell::gtk
