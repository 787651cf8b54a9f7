// The target of the settings file's log records.
#pragma once

#include <string_view>

namespace postwren::infra::config {

inline constexpr std::string_view kLogTarget = "postwren_lib::infra::config";

}  // namespace postwren::infra::config
