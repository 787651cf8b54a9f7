// Facts about the operating system and the user's locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace postwren::platform::sysinfo {

// The user's preferred languages, most preferred first, from LANGUAGE (a colon list),
// else the first of LC_ALL, LC_MESSAGES and LANG that is set; codeset and modifier are
// stripped ("zh_CN.UTF-8" gives "zh_CN"), and "C" and "POSIX" name no language.
std::vector<std::string> preferred_languages();

// The distribution's name and version as os-release(5) gives them.
struct OsRelease {
  // NAME, such as "Ubuntu" or "Arch Linux"; "Linux" when the file names none.
  std::string name;
  // VERSION_ID written as major.minor.patch when it is numeric ("12" gives "12.0.0",
  // "22.04" gives "22.4.0"), as given when it is not, "Unknown" when it is missing.
  std::string version;
};

// Reads /etc/os-release, or /usr/lib/os-release when that is missing.
OsRelease os_release();
// The same from the text of such a file.
OsRelease parse_os_release(std::string_view text);

}  // namespace postwren::platform::sysinfo
