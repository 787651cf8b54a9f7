// The target of the start-up's log records: the run and the setup hook.
#pragma once

#include <string_view>

namespace postwren::app {

inline constexpr std::string_view kLogTarget = "postwren_lib";

}  // namespace postwren::app
