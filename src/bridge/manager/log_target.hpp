// The target of the bridge manager's log records.
#pragma once

#include <string_view>

namespace postwren::bridge::manager {

inline constexpr std::string_view kLogTarget = "postwren_lib::bridge::manager";

}  // namespace postwren::bridge::manager
