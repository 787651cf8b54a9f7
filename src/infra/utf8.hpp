// UTF-8 validation and repair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace postwren::infra::utf8 {

// Appends the UTF-8 encoding of a Unicode scalar value.
void append(std::string& out, std::uint32_t code_point);

// Length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or 0 when
// `s` is empty or does not start with one (overlong forms and surrogates included).
std::size_t sequence_length(std::string_view s);

bool is_valid(std::string_view s);

// Why `s` is not UTF-8 ("invalid utf-8 sequence of 1 bytes from index 3",
// "incomplete utf-8 byte sequence from index 7"), or nothing when it is valid.
std::optional<std::string> describe_invalid(std::string_view s);

// `s` with every ill-formed sequence replaced by U+FFFD.
std::string lossy(std::string_view s);

// Whether a code point has the Unicode White_Space property.
bool is_whitespace(std::uint32_t code_point);

// `s` without the Unicode white space at its two ends; ill-formed bytes are kept.
std::string_view trim_whitespace(std::string_view s);

// True when `s` is empty or holds only Unicode White_Space characters (a blank text).
// Bytes that are not UTF-8 count as non-blank.
bool is_blank(std::string_view s);

}  // namespace postwren::infra::utf8
