// Secure random bytes and random identifiers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace postwren::base::random {

// Bytes from the operating system's cryptographically secure source. Aborts the
// process if the source fails, since nothing safe can be done without it.
std::vector<unsigned char> bytes(std::size_t count);

// A random UUID version 4 in lower-case hyphenated form.
std::string uuid_v4();

}  // namespace postwren::base::random
