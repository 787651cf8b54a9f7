// The target of the bridge server's log records; the manager writes its records about
// the listener and the sessions under it too.
#pragma once

#include <string_view>

namespace postwren::bridge::server {

inline constexpr std::string_view kLogTarget = "postwren_lib::bridge::server";

}  // namespace postwren::bridge::server
