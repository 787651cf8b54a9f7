// Starting the program again in place of the running process.
#pragma once

#include <string>

namespace postwren::platform::shell {

// Replaces this process by a new start of its own executable with the same arguments,
// after closing every descriptor but standard input, output and error (so that no
// listening socket or lock passes to the new program). Returns only when that fails,
// with the reason.
std::string restart_in_place();

}  // namespace postwren::platform::shell
