/*
 * Everything that reads sequences here rests on one scanner, which classifies the bytes at the
 * start of a text as complete, broken or cut short. Validation, repair and decoding call it and
 * step by the length it reports, and the white space and quoting functions step through decode in
 * turn. The UTF-16 cursor instead goes by lead bytes alone and keeps its place between calls.
 */
#include "base/utf8.hpp"

#include <cstdio>
#include <cstring>

namespace postwren::base::utf8 {

// The branches follow the largest value that one, two and three bytes can hold. U+20AC takes the
// third: 0xE0|2, 0x80|0x02, 0x80|0x2C, which is E2 82 AC. Nothing here rejects surrogates or
// values past U+10FFFF, so the caller must pass a scalar value.
void append(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// What the bytes at the start of a text hold: a complete sequence of `length` bytes,
// or a sequence that breaks after `prefix` plausible bytes, or one cut off by the end.
struct Scan {
  // Zero marks a sequence that is not well formed.
  std::size_t length = 0;
  // At least 1 in every result, so a caller that skips a bad prefix moves forward.
  std::size_t prefix = 1;
  bool truncated = false;
};

// Reads the first byte at once, so `s` must not be empty.
Scan scan(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return {1, 1, false};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    // A smaller second byte would be an overlong form of a code point that fits in two bytes.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    // F4 90 and above would encode values past U+10FFFF.
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  for (std::size_t i = 1; i < need; ++i) {
    // The end is tested before the byte is read. E2 82 at the end gives prefix 2 and truncated; E2
    // 82 41 gives prefix 2 as broken, leaving 41 to be read afresh.
    if (i >= s.size()) return {0, i, true};
    unsigned char x = b(i);
    if (i == 1 ? (x < lo || x > hi) : !continuation(x)) return {0, i, false};
  }
  return {need, need, false};
}

}  // namespace

std::size_t sequence_length(std::string_view s) { return s.empty() ? 0 : scan(s).length; }

bool is_valid(std::string_view s) { return !describe_invalid(s).has_value(); }

std::optional<std::string> describe_invalid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Most text is ASCII: skip it eight bytes at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t block;
      // memcpy reads the block at any alignment, and the mask tests the top bit of all eight
      // bytes, so byte order does not matter.
      std::memcpy(&block, s.data() + i, 8);
      if (block & 0x8080808080808080ULL) break;
      i += 8;
    }
    // The skip above may have consumed the rest, and scan needs at least one byte.
    if (i >= s.size()) break;
    Scan sc = scan(s.substr(i));
    if (sc.length != 0) {
      i += sc.length;
      continue;
    }
    if (sc.truncated) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return "invalid utf-8 sequence of " + std::to_string(sc.prefix) + " bytes from index " + std::to_string(i);
  }
  return std::nullopt;
}

std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    Scan sc = scan(s.substr(i));
    if (sc.length != 0) {
      out.append(s.data() + i, sc.length);
      i += sc.length;
    } else {
      // One U+FFFD stands for the whole plausible prefix, so E2 82 41 becomes U+FFFD followed by
      // "A".
      out += "\xEF\xBF\xBD";
      i += sc.prefix;
    }
  }
  return out;
}

std::optional<Decoded> decode(std::string_view s) {
  const std::size_t n = sequence_length(s);
  if (n == 0) return std::nullopt;
  // The sequence has already been checked, so the payload bits are joined without further tests.
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
  switch (n) {
    case 1: return Decoded{b(0), 1};
    case 2: return Decoded{((b(0) & 0x1F) << 6) | (b(1) & 0x3F), 2};
    case 3: return Decoded{((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
    default: return Decoded{((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F), 4};
  }
}

// In "a", U+1F600, "b", position 1 gives byte 1, position 2 falls inside the pair and gives
// nothing, and position 3 gives byte 5. A failed call keeps the progress made so far.
std::optional<std::size_t> Utf16Cursor::byte_offset(std::size_t units) {
  if (units < unit_) return std::nullopt;
  while (unit_ < units) {
    // Most text is ASCII: a byte a unit, eight at a time.
    if (units - unit_ >= 8 && byte_ + 8 <= text_.size()) {
      std::uint64_t block;
      std::memcpy(&block, text_.data() + byte_, 8);
      if ((block & 0x8080808080808080ULL) == 0) {
        byte_ += 8;
        unit_ += 8;
        continue;
      }
    }
    if (byte_ >= text_.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text_[byte_]);
    // The length comes from the lead byte without checking the bytes after it, so the text is
    // expected to be valid UTF-8.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Four bytes in UTF-8 are a surrogate pair in UTF-16.
    const std::size_t width = length == 4 ? 2 : 1;
    // Tested before either counter moves, so the cursor stays at the start of a character it
    // cannot pass.
    if (unit_ + width > units || byte_ + length > text_.size()) return std::nullopt;
    byte_ += length;
    unit_ += width;
  }
  return byte_;
}

bool is_whitespace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::size_t whitespace_prefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII first: nearly every white space met in practice is a blank or a line end.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!is_whitespace(c)) break;
      ++i;
      continue;
    }
    auto d = decode(s.substr(i));
    if (!d || !is_whitespace(d->code_point)) break;
    i += d->length;
  }
  return i;
}

std::string_view trim_whitespace(std::string_view s) {
  s.remove_prefix(whitespace_prefix(s));
  // White space at the end: find the last code point that is not white space.
  std::size_t end = 0;
  // Walks forward because decode reads only from the start of a sequence; `end` stays 0 when no
  // text is left.
  std::size_t i = 0;
  while (i < s.size()) {
    auto d = decode(s.substr(i));
    // An undecodable byte is stepped over singly and moves `end` like any other text.
    const std::size_t len = d ? d->length : 1;
    if (!d || !is_whitespace(d->code_point)) end = i + len;
    i += len;
  }
  return s.substr(0, end);
}

bool is_blank(std::string_view s) { return whitespace_prefix(s) == s.size(); }

std::string debug_quoted(std::string_view s) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    auto d = decode(s.substr(i));
    // Escapes one byte and retries at the next, so a broken E2 82 comes out as \xE2\x82.
    if (!d) {
      const auto byte = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kUpperHex[byte >> 4];
      out += kUpperHex[byte & 0xF];
      ++i;
      continue;
    }
    const std::uint32_t cp = d->code_point;
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        // Covers the C0 controls without a short escape above, DEL, and the C1 range.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
          out += buf;
        } else {
          out.append(s.data() + i, d->length);
        }
    }
    i += d->length;
  }
  return out + "\"";
}

}  // namespace postwren::base::utf8
