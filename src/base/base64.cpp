/*
 * Converts bytes to Base64 text and back through one alphabet, which encode indexes directly and
 * decode reads through an inverse table built at compile time. Decoding checks the symbols, then
 * the length, then the padding, and the unused bits last, so the first check that fails decides
 * the error.
 */
#include "base/base64.hpp"

#include <array>

namespace postwren::base::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_table() {
  std::array<int, 256> t{};
  // Marks bytes outside the alphabet. "=" is one of them, so "QQ=A" is refused for symbol 61 at
  // offset 2.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();

std::string symbol_error(const char* what, unsigned char c, std::size_t offset) {
  return std::string(what) + " " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, cut into four groups of six: "Man" is 0x4D616E, giving 19, 22, 5,
    // 46, hence "TWFu".
    unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  // A single byte fills two symbols, the second padded with four zero bits: "M" becomes "TQ==".
  if (rest == 1) {
    unsigned v = b(i) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::expected<std::string, std::string> decode(std::string_view text) {
  // Symbols before the padding.
  std::size_t data_len = text.size();
  while (data_len > 0 && text[data_len - 1] == '=') --data_len;
  for (std::size_t i = 0; i < data_len; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (kTable[c] < 0) return std::unexpected(symbol_error("Invalid symbol", c, i));
  }
  std::size_t padding = text.size() - data_len;
  // One symbol over a multiple of four carries six bits, too few for a byte, so no padding could
  // complete it.
  if (data_len % 4 == 1) return std::unexpected("Invalid input length: " + std::to_string(text.size()));
  // Two symbols over need two "=", three need one. Text made only of "=" has no symbols, needs
  // none and is refused; empty text passes and decodes to nothing.
  std::size_t needed = data_len % 4 == 0 ? 0 : 4 - data_len % 4;
  if (padding != needed) return std::unexpected("Invalid padding");

  std::string out;
  out.reserve(data_len / 4 * 3 + 2);
  unsigned acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_len; ++i) {
    // Old bits may run off the top of the accumulator, because at most the lowest 12 are still in
    // use.
    acc = (acc << 6) | static_cast<unsigned>(kTable[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // The bits of the last symbol that carry no data must be zero.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    // "TR==" leaves the four bits 0001 and fails here, while "TQ==" leaves zeros and passes, so
    // each byte string has just one accepted spelling.
    unsigned char last = static_cast<unsigned char>(text[data_len - 1]);
    return std::unexpected(symbol_error("Invalid last symbol", last, data_len - 1));
  }
  return out;
}

}  // namespace postwren::base::base64
