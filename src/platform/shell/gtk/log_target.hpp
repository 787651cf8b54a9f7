// The target of the desktop backend's log records.
#pragma once

#include <string_view>

namespace postwren::platform::shell::gtk {

inline constexpr std::string_view kLogTarget = "postwren_lib::platform::shell::gtk";

}  // namespace postwren::platform::shell::gtk
