#include "base/json/text_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace postwren::base::json {

namespace {

std::expected<std::string, Error> dump(const Value& value, int indent) {
  try {
    return value.dump(indent, ' ', false, Value::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    // nlohmann's messages carry a "[json.exception.type_error.316] " prefix.
    std::string what = e.what();
    if (auto pos = what.find("] "); pos != std::string::npos) what = what.substr(pos + 2);
    return std::unexpected(Error(what));
  }
}

// What a byte of a string becomes in JSON text: itself (0), the letter of a short
// escape, 'u' for \u00xx, or '8' for the start of a multi-byte sequence.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  for (int c = 0x80; c < 0x100; ++c) table[c] = '8';
  return table;
}();

// Whether none of the eight bytes of `block` needs a look of its own: none is a control
// character, a quote, a backslash or outside ASCII.
bool plain_block(std::uint64_t block) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (block - 0x20 * kOnes) & ~block & kHigh;
  return ((block & kHigh) | below_space | has_zero(block ^ ('"' * kOnes)) | has_zero(block ^ ('\\' * kOnes))) == 0;
}

}  // namespace

bool append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet appended, which need no escape
  std::size_t i = 0;
  while (i < text.size()) {
    // Most text is plain ASCII: skip it eight bytes at a time.
    for (std::uint64_t block; i + 8 <= text.size(); i += 8) {
      std::memcpy(&block, text.data() + i, 8);
      if (!plain_block(block)) break;
    }
    if (i == text.size()) break;
    const char kind = kEscapes[static_cast<unsigned char>(text[i])];
    if (kind == 0) {
      ++i;
      continue;
    }
    if (kind == '8') {
      const std::size_t length = utf8::sequence_length(text.substr(i));
      if (length == 0) return false;
      i += length;
      continue;
    }
    out.append(text, plain, i - plain);
    if (kind == 'u') {
      constexpr std::string_view kHex = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(text[i]);
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += '\\';
      out += kind;
    }
    plain = ++i;
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
  return true;
}

std::expected<std::string, Error> write_compact(const Value& value) { return dump(value, -1); }

std::expected<std::string, Error> write_pretty(const Value& value) { return dump(value, 2); }

std::string write_compact_lossy(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

Value f32_value(float value) {
  if (!std::isfinite(value)) return Value(nullptr);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // The shortest float text, read as a double, is written back as that same text.
  double widened = 0;
  std::from_chars(buf, end, widened);
  return Value(widened);
}

std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, end);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

}  // namespace postwren::base::json
