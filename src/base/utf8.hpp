// UTF-8 validation and repair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace postwren::base::utf8 {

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

// The code point of the well-formed sequence at the start of `s`, with its length in
// bytes; nothing when `s` is empty or does not start with one.
struct Decoded {
  std::uint32_t code_point;
  std::size_t length;
};
std::optional<Decoded> decode(std::string_view s);

// Whether a code point has the Unicode White_Space property (line feeds, carriage
// returns, U+0085, no-break and ideographic spaces included).
bool is_whitespace(std::uint32_t code_point);

// Length in bytes of the white space at the start of `s` (ill-formed bytes end it).
std::size_t whitespace_prefix(std::string_view s);

// `s` without Unicode white space at either end; ill-formed bytes count as text.
std::string_view trim_whitespace(std::string_view s);

// True when `s` is empty or holds only Unicode white space.
bool is_blank(std::string_view s);

// Turns positions counted in UTF-16 code units, as a page's editor counts them, into
// byte offsets of a UTF-8 text, walking forward only: each position asked for is at or
// after the one before.
class Utf16Cursor {
 public:
  explicit Utf16Cursor(std::string_view text) : text_(text) {}

  // The byte offset of the position `units`; nothing when it lies past the text's end
  // or between the two units of a character that UTF-16 writes as a pair.
  std::optional<std::size_t> byte_offset(std::size_t units);

 private:
  std::string_view text_;
  std::size_t byte_ = 0;
  std::size_t unit_ = 0;
};

// `s` as a double-quoted literal for logs: quotes, backslashes and control
// characters escaped (\n, \t, \r, \0, \u{7f}), ill-formed bytes as \xNN.
std::string debug_quoted(std::string_view s);

}  // namespace postwren::base::utf8
