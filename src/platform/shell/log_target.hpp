// The target of the shell's log records.
#pragma once

#include <string_view>

namespace postwren::platform::shell {

inline constexpr std::string_view kLogTarget = "postwren_lib::platform::shell";

}  // namespace postwren::platform::shell
