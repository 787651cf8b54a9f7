/*
 * Parses an http or https URL and rebuilds it in normal form from checked pieces. parse_http_url
 * cleans the input, then cuts off scheme, authority, path, query and fragment in turn, handing
 * host, port and path to helpers that normalise or refuse them. The first failure ends the parse
 * with its text, so a returned HttpUrl has passed every step. Its href is put together from the
 * normalised parts, not copied from the input, and is_loopback relies on the host spelling made
 * here.
 */
#include "analytics/url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "base/ascii.hpp"

namespace postwren::beaconry {

namespace ascii = base::ascii;

namespace {

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Bytes the standard escapes in each part of a URL: C0 controls and everything
// outside printable ASCII, plus the listed characters.
constexpr std::string_view kPathEscapes = " \"#<>?`{}";
// Each part has its own list: a single quote is escaped in a query but not in a path or fragment,
// and a backtick in a path or fragment but not in a query.
constexpr std::string_view kQueryEscapes = " \"#<>'";
constexpr std::string_view kFragmentEscapes = " \"<>`";

// "%" is in none of the lists, so an existing "%20" is kept and not escaped a second time. Other
// bytes are escaped one by one: "é" in UTF-8 is C3 A9 and becomes "%C3%A9".
void append_escaped(std::string& out, std::string_view text, std::string_view escapes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || escapes.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hexadecimal digits after it is copied as it stands; parse_host then
    // refuses it as a forbidden character.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = ascii::hex_digit_value(s[i + 1]);
      const int lo = ascii::hex_digit_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The standard's IPv6 serialisation: lower-case hexadecimal pieces without leading
// zeros, the first longest run of two or more zero pieces written "::".
std::string ipv6_text(const std::array<unsigned char, 16>& bytes) {
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  // Starting at length 1 means that a single zero piece is not shortened, and the strict
  // comparison below keeps the first of two equal runs. Thus 2001:db8:0:0:1:0:0:1 becomes
  // [2001:db8::1:0:0:1].
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) best_start = i, best_len = j - i;
    // When j equals i the piece was not zero and the scan moves one on; otherwise it jumps past
    // the run just measured.
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      // After an earlier piece one colon is already written, so one more completes the "::". At
      // the very start both are needed.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string piece;
    // The empty check makes the loop run once for a zero piece, which gives "0" instead of
    // nothing.
    for (unsigned v = pieces[i]; v || piece.empty(); v >>= 4) piece.insert(piece.begin(), kHex[v & 15]);
    out += piece;
    if (i < 7) out += ':';
  }
  return out + "]";
}

// Whether the last label of a host is a number, which makes the host an IPv4 address.
bool ends_in_number(std::string_view host) {
  // One trailing dot does not hide a number: "127.0.0.1." is still judged by its last label "1".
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
    if (inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) return std::unexpected(std::string("invalid IPv6 address"));
    return ipv6_text(bytes);
  }
  // Decoding comes before the character check, so that an encoded "%2F" is refused just like a
  // plain "/".
  const std::string host = ascii::to_lower(percent_decode(raw));
  if (host.empty()) return std::unexpected(std::string("empty host"));
  for (char c : host) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return std::unexpected(std::string("host names outside ASCII are not supported"));
    if (b <= 0x20 || b == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos) {
      return std::unexpected(std::string("forbidden character in host"));
    }
  }
  if (!ends_in_number(host)) return host;
  // An IPv4 address loses its trailing dot here, while a name such as "example.com." was returned
  // above with its dot.
  std::string dotted = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
  in_addr addr{};
  if (inet_pton(AF_INET, dotted.c_str(), &addr) != 1) {
    return std::unexpected(std::string("only dotted-decimal IPv4 addresses are supported"));
  }
  return dotted;
}

std::expected<std::optional<std::uint16_t>, std::string> parse_port(std::string_view text, std::string_view scheme) {
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid port"));
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so value is at most 65535 before the next multiplication and
    // cannot overflow however long the text is. Leading zeros are harmless: "0080" is 80, which
    // for http is the default and comes back as absent.
    if (value > 65535) return std::unexpected(std::string("port out of range"));
  }
  const unsigned long default_port = scheme == "https" ? 443 : 80;
  if (value == default_port) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// An encoded dot counts as a dot, so "%2E%2e" climbs a level just as ".." does.
bool is_single_dot(std::string_view s) { return s == "." || ascii::to_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  const std::string l = ascii::to_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// The path as the standard's path state builds it: "\" counts as "/", dot segments
// are resolved, and a path that ends at a dot segment keeps its trailing slash.
std::string parse_path(std::string_view text) {
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) text.remove_prefix(1);
  std::vector<std::string> segments;
  while (true) {
    const auto end = text.find_first_of("/\\");
    const std::string_view segment = text.substr(0, end);
    const bool last = end == std::string_view::npos;
    if (is_double_dot(segment)) {
      // A ".." at the root has nothing to remove and is dropped.
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      // The empty segment makes the trailing slash: "/a/b/../c/." leaves a, c and an empty one,
      // written "/a/c/".
      if (last) segments.emplace_back();
    } else {
      std::string escaped;
      append_escaped(escaped, segment, kPathEscapes);
      segments.push_back(std::move(escaped));
    }
    if (last) break;
    text.remove_prefix(end + 1);
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

}  // namespace

bool HttpUrl::is_loopback() const {
  // Comparing text is enough for a host from parse_http_url, where "LOCALHOST" is already lower
  // case and [0:0:0:0:0:0:0:1] already shortened to [::1].
  if (host == "localhost" || host == "[::1]") return true;
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

std::expected<HttpUrl, std::string> parse_http_url(std::string_view input) {
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string text;
  std::copy_if(input.begin(), input.end(), std::back_inserter(text), [](char c) { return !is_tab_or_newline(c); });
  std::string_view rest = text;

  const auto colon = rest.find(':');
  const std::string_view scheme_text = rest.substr(0, colon);
  // "example.com/x" has no colon and fails here as relative, whereas "localhost:8080" passes with
  // the scheme "localhost" and is refused below as unsupported.
  const bool scheme_ok = colon != std::string_view::npos && !scheme_text.empty() &&
                         std::isalpha(static_cast<unsigned char>(scheme_text[0])) &&
                         std::all_of(scheme_text.begin(), scheme_text.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                         });
  if (!scheme_ok) return std::unexpected(std::string("relative URL without a base"));
  HttpUrl url;
  url.scheme = ascii::to_lower(scheme_text);
  if (url.scheme != "http" && url.scheme != "https") {
    return std::unexpected("unsupported scheme `" + url.scheme + "`");
  }
  rest.remove_prefix(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);

  const auto authority_end = rest.find_first_of("/\\?#");
  const std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end == std::string_view::npos ? rest.size() : authority_end);
  // The authority is already cut at the first slash, "?" or "#", so an "@" in the path or query is
  // not affected.
  if (authority.find('@') != std::string_view::npos) {
    return std::unexpected(std::string("user names and passwords are not supported"));
  }
  std::string_view host_text = authority;
  std::string_view port_text;
  // For a bracketed address the search begins at "]", since the colons inside belong to the
  // address. Without a closing bracket no port is split off, and parse_host refuses the text.
  const auto port_colon = authority.find(':', authority.starts_with('[') ? authority.find(']') : 0);
  if (port_colon != std::string_view::npos) {
    host_text = authority.substr(0, port_colon);
    port_text = authority.substr(port_colon + 1);
  }
  auto host = parse_host(host_text);
  if (!host) return std::unexpected(host.error());
  url.host = std::move(*host);
  auto port = parse_port(port_text, url.scheme);
  if (!port) return std::unexpected(port.error());
  url.port = *port;

  // The fragment is cut off first, because a "?" after "#" belongs to the fragment and starts no
  // query.
  const auto fragment_at = rest.find('#');
  const std::string_view before_fragment = rest.substr(0, fragment_at);
  const auto query_at = before_fragment.find('?');
  url.href = url.scheme + "://" + url.host + (url.port ? ":" + std::to_string(*url.port) : "");
  url.href += parse_path(before_fragment.substr(0, query_at));
  // The test is for the mark, not for text after it, so a bare "?" stays in the href; the same
  // holds for "#".
  if (query_at != std::string_view::npos) {
    url.href += '?';
    append_escaped(url.href, before_fragment.substr(query_at + 1), kQueryEscapes);
  }
  if (fragment_at != std::string_view::npos) {
    url.href += '#';
    append_escaped(url.href, rest.substr(fragment_at + 1), kFragmentEscapes);
  }
  return url;
}

}  // namespace postwren::beaconry
