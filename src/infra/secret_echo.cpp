#include "infra/secret_echo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/markup.hpp"
#include "base/utf8.hpp"

namespace postwren::infra::secret_echo {

namespace {

constexpr std::string_view kHidden = "***";
// Base64 pieces shorter than this are left: they turn up by chance in any text.
constexpr std::size_t kShortestBase64Piece = 4;

// The ways one character of the secret can be written, as bytes.
using Spellings = std::vector<std::string>;

// `bytes` (one character, or one byte that is not UTF-8) with every byte from 0x80 up
// read as the Latin-1 character of that number.
std::string as_latin1(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      base::utf8::append(out, b);
    }
  }
  return out;
}

Spellings spellings_of(std::string_view character, std::optional<std::uint32_t> code_point) {
  Spellings out = {std::string(character), base::markup::escape(character), as_latin1(character)};
  if (code_point) {
    out.push_back(fmt::format("&#{};", *code_point));
    for (const char* form : {"&#x{:x};", "&#x{:X};", "&#X{:x};", "&#X{:X};"}) {
      out.push_back(fmt::format(fmt::runtime(form), *code_point));
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The secret split into characters, each with its spellings.
std::vector<Spellings> characters_of(std::string_view secret) {
  std::vector<Spellings> out;
  while (!secret.empty()) {
    const auto decoded = base::utf8::decode(secret);
    const std::size_t length = decoded ? decoded->length : 1;
    out.push_back(spellings_of(secret.substr(0, length),
                               decoded ? std::optional<std::uint32_t>(decoded->code_point) : std::nullopt));
    secret.remove_prefix(length);
  }
  return out;
}

// The byte that "%XX" at `at` stands for.
std::optional<char> percent_byte(std::string_view text, std::size_t at) {
  if (at + 3 > text.size() || text[at] != '%') return std::nullopt;
  const int high = base::ascii::hex_digit_value(text[at + 1]);
  const int low = base::ascii::hex_digit_value(text[at + 2]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<char>(high * 16 + low);
}

// Adds to `ends` every place where `spelling` read from `at` can end, each byte of it
// as itself or percent-encoded. Only a "%" of the spelling can be read both ways.
void spelling_ends(std::string_view text, std::size_t at, std::string_view spelling, std::vector<std::size_t>& ends) {
  if (spelling.empty()) {
    ends.push_back(at);
    return;
  }
  const char b = spelling.front();
  if (at < text.size() && (text[at] == b || (b == ' ' && text[at] == '+'))) {
    spelling_ends(text, at + 1, spelling.substr(1), ends);
  }
  if (percent_byte(text, at) == b) spelling_ends(text, at + 3, spelling.substr(1), ends);
}

// Finds the copies of one secret in one text, left to right.
class CopyFinder {
 public:
  CopyFinder(std::string_view text, std::string_view secret) : text_(text), characters_(characters_of(secret)) {
    std::vector<char> starts = {'%'};
    for (const auto& spelling : characters_.front()) starts.push_back(spelling.front());
    if (secret.front() == ' ') starts.push_back('+');
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (char c : starts) next_.push_back({c, find(c, 0)});
  }

  // The first place from `from` on where a copy may begin: the nearest byte that a
  // spelling of the secret's first character, or a percent sign, begins with.
  std::size_t next_start(std::size_t from) {
    std::size_t nearest = text_.size();
    for (auto& [byte, at] : next_) {
      if (at < from) at = find(byte, from);
      nearest = std::min(nearest, at);
    }
    return nearest;
  }

  // The end of the longest copy of the secret that starts at `at`, if one does.
  std::optional<std::size_t> copy_end(std::size_t at) const {
    std::vector<std::size_t> reached = {at};
    std::vector<std::size_t> next;
    for (const auto& spellings : characters_) {
      next.clear();
      for (std::size_t from : reached) {
        for (const auto& spelling : spellings) spelling_ends(text_, from, spelling, next);
      }
      if (next.empty()) return std::nullopt;
      std::sort(next.begin(), next.end());
      next.erase(std::unique(next.begin(), next.end()), next.end());
      reached.swap(next);
    }
    return reached.back();
  }

 private:
  // Where `byte` next stands from `from` on; the text's end when nowhere.
  std::size_t find(char byte, std::size_t from) const {
    if (from >= text_.size()) return text_.size();
    const void* found = std::memchr(text_.data() + from, byte, text_.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : text_.size();
  }

  std::string_view text_;
  std::vector<Spellings> characters_;
  // Each byte a copy can begin with, and where it next stands in the text as far as
  // known (memchr finds it, so the text is read in large steps).
  std::vector<std::pair<char, std::size_t>> next_;
};

std::string hide_copies(std::string_view text, std::string_view secret) {
  CopyFinder finder(text, secret);
  std::string out;
  std::size_t kept = 0;  // the text before this is in `out`
  for (std::size_t at = finder.next_start(0); at < text.size(); at = finder.next_start(at)) {
    if (const auto end = finder.copy_end(at)) {
      out.append(text.substr(kept, at - kept));
      out += kHidden;
      at = kept = *end;
    } else {
      ++at;
    }
  }
  out.append(text.substr(kept));
  return out;
}

// The Base64 texts that give the secret away, longest first: the secret's bytes as sent
// (as they are, and XML-escaped) encoded alone, and the characters that those bytes
// alone decide when they stand inside a longer encoded text, at each offset within a
// group of three bytes.
std::vector<std::string> base64_forms(std::string_view secret) {
  std::vector<std::string> sent = {std::string(secret)};
  if (auto escaped = base::markup::escape(secret); escaped != secret) sent.push_back(std::move(escaped));
  std::vector<std::string> out;
  for (const auto& bytes : sent) {
    out.push_back(base::base64::encode(bytes));
    for (std::size_t offset = 0; offset < 3; ++offset) {
      const std::string encoded = base::base64::encode(std::string(offset, '\0') + bytes);
      // Character i stands for bits 6i to 6i+6; the secret holds bits 8*offset on.
      const std::size_t first = (8 * offset + 5) / 6;
      const std::size_t last = 8 * (offset + bytes.size()) / 6;
      if (last >= first + kShortestBase64Piece) out.push_back(encoded.substr(first, last - first));
    }
  }
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void replace_all(std::string& text, std::string_view part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + kHidden.size())) {
    text.replace(at, part.size(), kHidden);
  }
}

}  // namespace

std::string hide(std::string_view text, std::string_view secret) {
  if (secret.empty()) return std::string(text);
  std::string out = hide_copies(text, secret);
  for (const auto& form : base64_forms(secret)) replace_all(out, form);
  return out;
}

}  // namespace postwren::infra::secret_echo
