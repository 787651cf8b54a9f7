#include "base/url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/ascii.hpp"

namespace postwren::base::url {

namespace {

// The bytes the WHATWG URL Standard escapes in each part of a special URL: C0 controls
// and everything outside printable ASCII, plus the listed characters.
constexpr ByteSet kControlsAndNonAscii = ByteSet::range(0x00, 0x1F) | ByteSet::range(0x7F, 0xFF);
constexpr ByteSet kPathEscapes = kControlsAndNonAscii | ByteSet(" \"#<>?`{}");
constexpr ByteSet kQueryEscapes = kControlsAndNonAscii | ByteSet(" \"#<>'");
constexpr ByteSet kFragmentEscapes = kControlsAndNonAscii | ByteSet(" \"<>`");

// The text with its valid "%XX" escapes decoded. An escape cut short or not
// hexadecimal fails the whole when `strict`, and is kept as written otherwise.
std::optional<std::string> decode_escapes(std::string_view text, bool strict) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      const int high = i + 2 < text.size() ? ascii::hex_digit_value(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? ascii::hex_digit_value(text[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
      if (strict) return std::nullopt;
    }
    out += text[i];
  }
  return out;
}

// The authority's host and port, split at the first ":" after the host; the host of a
// bracketed IPv6 address runs to its "]".
void split_host_and_port(std::string_view host_and_port, Parts& parts) {
  const std::size_t host_end = host_and_port.starts_with('[') ? host_and_port.find(']') : 0;
  const std::size_t colon = host_end == std::string_view::npos ? host_end : host_and_port.find(':', host_end);
  parts.host = host_and_port.substr(0, colon);
  if (colon != std::string_view::npos) parts.port = host_and_port.substr(colon + 1);
}

// The scheme of an absolute URL: the text before its first ":", when that is a valid
// scheme.
std::optional<std::string_view> scheme_of(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || !is_valid_scheme(text.substr(0, colon))) return std::nullopt;
  return text.substr(0, colon);
}

// ---------------------------------------------------------------------------------
// The http and https normal form

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The standard's IPv6 serialisation: lower-case hexadecimal pieces without leading
// zeros, the first longest run of two or more zero pieces written "::".
std::string ipv6_text(const std::array<unsigned char, 16>& bytes) {
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) best_start = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string piece;
    for (unsigned v = pieces[i]; v || piece.empty(); v >>= 4) piece.insert(piece.begin(), kHex[v & 15]);
    out += piece;
    if (i < 7) out += ':';
  }
  return out + "]";
}

// Whether the last label of a host is a number, which makes the host an IPv4 address.
bool ends_in_number(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  const auto dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), ascii::is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && ascii::to_lower(last[1]) == 'x' &&
         std::all_of(last.begin() + 2, last.end(), ascii::is_hex_digit);
}

std::expected<std::string, std::string> parse_host(std::string_view raw) {
  if (raw.starts_with('[')) {
    if (!raw.ends_with(']')) return std::unexpected(std::string("invalid IPv6 address"));
    const std::string inner(raw.substr(1, raw.size() - 2));
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) {
      return std::unexpected(std::string("invalid IPv6 address"));
    }
    return ipv6_text(bytes);
  }
  const std::string host = ascii::to_lower(*decode_escapes(raw, false));
  if (host.empty()) return std::unexpected(std::string("empty host"));
  for (char c : host) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return std::unexpected(std::string("host names outside ASCII are not supported"));
    if (b <= 0x20 || b == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos) {
      return std::unexpected(std::string("forbidden character in host"));
    }
  }
  if (!ends_in_number(host)) return host;
  std::string dotted = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
  in_addr addr{};
  if (inet_pton(AF_INET, dotted.c_str(), &addr) != 1) {
    return std::unexpected(std::string("only dotted-decimal IPv4 addresses are supported"));
  }
  return dotted;
}

bool is_single_dot(std::string_view s) { return s == "." || ascii::equals_ignoring_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii::equals_ignoring_case(s, ".%2e") || ascii::equals_ignoring_case(s, "%2e.") ||
         ascii::equals_ignoring_case(s, "%2e%2e");
}

// The path as the standard's path state builds it: dot segments are resolved, and a
// path that ends at a dot segment keeps its trailing slash.
std::string normal_path(std::string_view text) {
  if (text.starts_with('/')) text.remove_prefix(1);
  std::vector<std::string> segments;
  while (true) {
    const auto end = text.find('/');
    const std::string_view segment = text.substr(0, end);
    const bool last = end == std::string_view::npos;
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(segment, kPathEscapes));
    }
    if (last) break;
    text.remove_prefix(end + 1);
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

// The input as the standard's parser reads it: without the C0 controls and spaces at
// its ends, and without tabs and line breaks.
std::string cleaned(std::string_view input) {
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string text;
  std::copy_if(input.begin(), input.end(), std::back_inserter(text), [](char c) { return !is_tab_or_newline(c); });
  return text;
}

// A special URL written in the generic syntax, from its scheme and what follows the
// scheme's ":": the slashes there as "//", and "\" as "/" before the query and fragment.
std::string generic_form(std::string_view scheme, std::string_view rest) {
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string out = std::string(scheme) + "://" + std::string(rest);
  const auto path_end = static_cast<std::ptrdiff_t>(std::min(out.find_first_of("?#"), out.size()));
  std::replace(out.begin(), out.begin() + path_end, '\\', '/');
  return out;
}

}  // namespace

bool is_valid_scheme(std::string_view scheme) {
  return !scheme.empty() && ascii::is_alpha(scheme[0]) && std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return ascii::is_alnum(c) || c == '+' || c == '-' || c == '.';
  });
}

std::optional<Parts> split_url(std::string_view text) {
  const auto scheme = scheme_of(text);
  if (!scheme) return std::nullopt;
  Parts parts;
  parts.scheme = *scheme;
  std::string_view rest = text.substr(scheme->size() + 1);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, slash);
    rest.remove_prefix(slash);
    parts.authority = authority;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      parts.userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
    }
    split_host_and_port(authority, parts);
  }
  parts.path = rest;
  return parts;
}

std::expected<std::optional<std::uint16_t>, PortError> parse_port(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : digits) {
    if (!ascii::is_digit(c)) return std::unexpected(PortError::not_a_number);
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return std::unexpected(PortError::out_of_range);
  }
  return static_cast<std::uint16_t>(value);
}

bool HttpUrl::is_loopback() const {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

std::expected<HttpUrl, std::string> parse_http_url(std::string_view input) {
  const std::string text = cleaned(input);
  const auto scheme = scheme_of(text);
  if (!scheme) return std::unexpected(std::string("relative URL without a base"));
  HttpUrl url;
  url.scheme = ascii::to_lower(*scheme);
  if (url.scheme != "http" && url.scheme != "https") {
    return std::unexpected("unsupported scheme `" + url.scheme + "`");
  }
  const std::string generic = generic_form(url.scheme, std::string_view(text).substr(scheme->size() + 1));
  // The generic form always has an authority, so a host.
  const Parts parts = *split_url(generic);
  if (parts.userinfo) return std::unexpected(std::string("user names and passwords are not supported"));
  auto host = parse_host(*parts.host);
  if (!host) return std::unexpected(host.error());
  url.host = std::move(*host);
  auto port = parse_port(parts.port.value_or(""));
  if (!port) {
    return std::unexpected(std::string(port.error() == PortError::out_of_range ? "port out of range" : "invalid port"));
  }
  const std::uint16_t default_port = url.scheme == "https" ? 443 : 80;
  if (*port && **port != default_port) url.port = *port;

  url.href = url.scheme + "://" + url.host + (url.port ? ":" + std::to_string(*url.port) : "");
  url.href += normal_path(parts.path);
  if (parts.query) url.href += "?" + percent_encode(*parts.query, kQueryEscapes);
  if (parts.fragment) url.href += "#" + percent_encode(*parts.fragment, kFragmentEscapes);
  return url;
}

std::string percent_encode(std::string_view text, const ByteSet& escaped) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (escaped.contains(c)) {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) { return decode_escapes(text, true); }

}  // namespace postwren::base::url
