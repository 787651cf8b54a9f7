// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding), strict on input:
// no white space, padding exactly where the length needs it, unused bits zero.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace postwren::base::base64 {

std::string encode(std::string_view bytes);

// Errors: "Invalid symbol {byte}, offset {i}.", "Invalid last symbol {byte}, offset {i}.",
// "Invalid padding", "Invalid input length: {length of the text}"
std::expected<std::string, std::string> decode(std::string_view text);

}  // namespace postwren::base::base64
