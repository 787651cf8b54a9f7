// Absolute URLs as the shell meets them: the addresses of pages, the development
// server, and URLs a page asks the opener to open.
//
//   scheme ":" [ "//" [ userinfo "@" ] host [ ":" port ] ] path [ "?" query ] [ "#" fragment ]
//
// The parts are kept as written (no percent-decoding, no path normalisation); scheme
// and host are lower-cased.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace postwren::platform::shell {

struct Url {
  std::string scheme;
  // Present when the URL has an authority ("//...").
  std::optional<std::string> userinfo;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool operator==(const Url&) const = default;
};

// Errors: "relative URL without a base", "invalid URL character", "invalid port
// number", "empty host".
std::expected<Url, std::string> parse_url(std::string_view text);

// Whether `text` holds a space or a control character: C0 (U+0000 to U+001F), DEL, or
// C1 (U+0080 to U+009F, as UTF-8).
bool has_space_or_control(std::string_view text);

// A letter, then letters, digits, "+", "-" or ".".
bool is_valid_scheme(std::string_view scheme);

// "%2F" and the like decoded; nothing when an escape is cut short or not hexadecimal.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace postwren::platform::shell
