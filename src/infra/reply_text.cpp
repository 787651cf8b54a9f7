/*
 * Decodes a reply body to UTF-8 and cuts quotes from it. `decode` picks the encoding and sends
 * anything but UTF-8 through iconv; bad bytes become replacement characters rather than errors.
 * The quoting functions expect UTF-8, so decoding comes first. They hide the secret before
 * cutting, since a cut through a secret would leave a piece that no longer matches it.
 */
#include "infra/reply_text.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "infra/secret_echo.hpp"

namespace postwren::infra::reply_text {

namespace ascii = base::ascii;

namespace {

// The charset parameter of a media type ("text/xml; charset=\"GBK\""), lower-cased.
std::optional<std::string> charset_of(std::string_view content_type) {
  // Starting at the first semicolon skips the media type itself; the first charset parameter found
  // wins.
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    std::string_view rest = content_type.substr(semicolon + 1);
    const std::size_t next = rest.find(';');
    std::string_view parameter = ascii::trim_blanks(rest.substr(0, next));
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos &&
        ascii::equals_ignoring_case(ascii::trim_blanks(parameter.substr(0, equals)), "charset")) {
      std::string_view value = ascii::trim_blanks(parameter.substr(equals + 1));
      // The size check keeps a lone quote mark from counting as both the opening and the closing
      // one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return ascii::to_lower(value);
    }
    // `next` counts from the start of `rest`, one past `semicolon`: in "a;b;c", semicolon 1 and
    // next 1 give 3.
    semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
  }
  return std::nullopt;
}

// Owns one iconv descriptor, which is why copying is deleted: two owners would close it twice.
// `valid` must be true before `convert` is called.
class Converter {
 public:
  explicit Converter(const std::string& encoding) : cd_(::iconv_open("UTF-8", encoding.c_str())) {}
  ~Converter() {
    if (valid()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input; a byte that does not decode becomes U+FFFD and the
  // conversion goes on after it.
  std::string convert(std::string_view input) {
    std::string out;
    char buffer[4096];
    // iconv's signature wants a non-const pointer, but it only reads the input.
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    while (in_left > 0) {
      char* at = buffer;
      std::size_t out_left = sizeof buffer;
      const std::size_t done = ::iconv(cd_, &in, &in_left, &at, &out_left);
      // Saved at once, because the append below may allocate and change errno.
      const int error = errno;
      out.append(buffer, static_cast<std::size_t>(at - buffer));
      // Output made before a stop is already appended. E2BIG only means the buffer filled up;
      // iconv has moved `in` forward, so the next round goes on with an empty buffer.
      if (done != static_cast<std::size_t>(-1) || error == E2BIG) continue;
      // EILSEQ or EINVAL (cut short at the end): skip one byte.
      base::utf8::append(out, 0xFFFD);
      // Dropping one byte guarantees progress. In UTF-16LE, 41 00 42 gives "A", then one U+FFFD
      // for the lone last byte.
      ++in;
      --in_left;
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
};

bool is_utf8_label(const std::string& label) {
  return label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// Encoding names are letters, digits and "-_.:"; anything else (iconv's "//" options
// included) names no encoding.
bool is_encoding_name(const std::string& label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
    return ascii::is_alnum(c) || c == '-' || c == '_' || c == '.' || c == ':';
  });
}

std::string decode_as(std::string_view body, const std::string& encoding) {
  Converter converter(encoding);
  if (!converter.valid()) return base::utf8::lossy(body);
  return converter.convert(body);
}

}  // namespace

std::string decode(std::string_view body, std::string_view content_type) {
  if (body.starts_with("\xEF\xBB\xBF")) return base::utf8::lossy(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return decode_as(body.substr(2), "UTF-16LE");
  if (body.starts_with("\xFE\xFF")) return decode_as(body.substr(2), "UTF-16BE");
  auto charset = charset_of(content_type);
  // The name check runs before the label can reach iconv_open, and UTF-8 labels skip iconv
  // altogether.
  if (!charset || !is_encoding_name(*charset) || is_utf8_label(*charset)) return base::utf8::lossy(body);
  return decode_as(body, *charset);
}

std::string quote(std::string_view text, std::string_view secret, std::size_t max_bytes) {
  std::string hidden = secret_echo::hide(text, secret);
  if (hidden.size() <= max_bytes) return hidden;
  // The limit applies to the hidden text, while the mark reports the size before hiding and comes
  // on top of `max_bytes`.
  std::string out(head(hidden, max_bytes));
  out += " [cut: " + std::to_string(text.size()) + " bytes in all]";
  return out;
}

std::string quote_start(std::string_view text, std::string_view secret, std::size_t max_bytes) {
  // `head` returns a view into the temporary from `hide`, so it is copied within the same
  // expression.
  return std::string(head(secret_echo::hide(text, secret), max_bytes));
}

std::string_view head(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Looks at the first byte to be dropped: while it continues a character, the cut moves back.
  // "aä" (61 C3 A4) cut to 2 bytes gives "a".
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace postwren::infra::reply_text
