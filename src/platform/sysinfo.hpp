// Facts about the user's locale.
#pragma once

#include <string>
#include <vector>

namespace postwren::platform::sysinfo {

// The user's preferred languages, most preferred first, from LANGUAGE (a colon list),
// else the first of LC_ALL, LC_MESSAGES and LANG that is set; codeset and modifier are
// stripped ("zh_CN.UTF-8" gives "zh_CN"), and "C" and "POSIX" name no language.
std::vector<std::string> preferred_languages();

}  // namespace postwren::platform::sysinfo
