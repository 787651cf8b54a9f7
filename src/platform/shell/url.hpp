// Absolute URLs as the shell meets them: the addresses of pages, the development
// server, and URLs a page asks the opener to open. They are split by base::url's
// generic syntax,
//
//   scheme ":" [ "//" [ userinfo "@" ] host [ ":" port ] ] path [ "?" query ] [ "#" fragment ]
//
// and kept as written (no percent-decoding, no path normalisation), but for scheme
// and host, which are lower-cased.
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

// Errors: "invalid URL character" (a space, a C0 control or DEL anywhere),
// "relative URL without a base", "invalid port number", "empty host" (an http or https
// URL without one).
std::expected<Url, std::string> parse_url(std::string_view text);

// Whether `text` holds a space or a control character: C0 (U+0000 to U+001F), DEL, or
// C1 (U+0080 to U+009F, as UTF-8).
bool has_space_or_control(std::string_view text);

}  // namespace postwren::platform::shell
