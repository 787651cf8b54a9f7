// Absolute http and https URLs, parsed and written in the normal form of the WHATWG
// URL Standard: scheme and host in lower case, the default port left out, the root
// path "/" when there is none, "." and ".." segments resolved, and the characters the
// standard escapes percent-encoded.
//
// Only what an analytics server address needs is accepted: a host name, a dotted IPv4
// address or a bracketed IPv6 address. User names and passwords, hosts outside ASCII
// and the shorthand IPv4 forms ("127.1", "0x7f.0.0.1") are refused.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace postwren::beaconry {

struct HttpUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 address in brackets
  std::optional<std::uint16_t> port;  // absent for the scheme's default
  std::string href;    // the whole URL in normal form

  // Whether the host is this machine: "localhost", 127.0.0.0/8 or [::1].
  bool is_loopback() const;
};

std::expected<HttpUrl, std::string> parse_http_url(std::string_view text);

}  // namespace postwren::beaconry
