// Plugin versions: dot-separated numbers, compared numerically part by part.
#pragma once

#include <compare>
#include <string_view>

#include "base/errors.hpp"

namespace postwren::plugin::version {

// Orders two version texts; never fails. Leading small "v"s are dropped, each
// dot-separated part is cut at its first "-" or "+" and read as an unsigned 32-bit
// number (anything else counts as 0), and a missing part counts as 0: so "1.2" equals
// "1.2.0" and "1.2.3-beta.4" is above "1.2.3".
std::strong_ordering compare_versions(std::string_view first, std::string_view second);

// A catalog version: exactly three parts of ASCII digits ("invalid plugin version: {}");
// a third part of exactly four digits must read as a day 01 to 31 followed by a
// number 01 to 99 ("invalid release version: {}").
AppResult<void> validate_plugin_version(std::string_view version);

}  // namespace postwren::plugin::version
