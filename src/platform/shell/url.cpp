#include "platform/shell/url.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/url.hpp"

namespace postwren::platform::shell {

namespace {

// Schemes whose URLs always name a host.
bool needs_host(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

std::optional<std::string> owned(std::optional<std::string_view> part) {
  return part ? std::optional<std::string>(*part) : std::nullopt;
}

}  // namespace

bool has_space_or_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
    if (c == 0xc2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) return true;
  }
  return false;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
  // White space and control characters never belong to a URL; refusing them keeps a
  // pasted address from smuggling in a second line.
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return std::unexpected(std::string("invalid URL character"));
  }
  const auto parts = base::url::split_url(text);
  if (!parts) return std::unexpected(std::string("relative URL without a base"));
  Url url;
  url.scheme = base::ascii::to_lower(parts->scheme);
  url.userinfo = owned(parts->userinfo);
  if (parts->port) {
    auto port = base::url::parse_port(*parts->port);
    if (!port) return std::unexpected(std::string("invalid port number"));
    url.port = *port;
  }
  if (parts->host) url.host = base::ascii::to_lower(*parts->host);
  if (needs_host(url.scheme) && (!url.host || url.host->empty())) return std::unexpected(std::string("empty host"));
  url.path = std::string(parts->path);
  url.query = owned(parts->query);
  url.fragment = owned(parts->fragment);
  return url;
}

}  // namespace postwren::platform::shell
