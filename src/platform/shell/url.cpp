#include "platform/shell/url.hpp"

#include <algorithm>
#include <charconv>

#include "base/ascii.hpp"

namespace postwren::platform::shell {

namespace ascii = base::ascii;

namespace {

// Schemes whose URLs always name a host.
bool needs_host(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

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

bool is_valid_scheme(std::string_view scheme) {
  return !scheme.empty() && ascii::is_alpha(scheme[0]) && std::all_of(scheme.begin(), scheme.end(), [](char c) {
           return ascii::is_alnum(c) || c == '+' || c == '-' || c == '.';
         });
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = ascii::hex_digit_value(text[i + 1]);
    const int low = ascii::hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
  // White space and control characters never belong to a URL; refusing them keeps a
  // pasted address from smuggling in a second line.
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return std::unexpected(std::string("invalid URL character"));
  }
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || !is_valid_scheme(text.substr(0, colon))) {
    return std::unexpected(std::string("relative URL without a base"));
  }
  Url url;
  url.scheme = ascii::to_lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      url.userinfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    // A port follows the last colon, unless that colon sits inside an IPv6 literal.
    const auto port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
      std::string_view digits = authority.substr(port_colon + 1);
      authority = authority.substr(0, port_colon);
      if (!digits.empty()) {
        std::uint16_t port = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (ec != std::errc() || end != digits.data() + digits.size()) {
          return std::unexpected(std::string("invalid port number"));
        }
        url.port = port;
      }
    }
    url.host = ascii::to_lower(authority);
  }
  if (needs_host(url.scheme) && (!url.host || url.host->empty())) return std::unexpected(std::string("empty host"));
  url.path = std::string(rest);
  return url;
}

}  // namespace postwren::platform::shell
