/*
 * Parses and matches two kinds of pattern: shell globs for labels, left to fnmatch, and URL
 * patterns, cut into parts that are compared one by one. UrlPattern::parse lower-cases scheme and
 * host and turns an empty path, query or fragment into "*". Matching then compares scheme and port
 * exactly and the other parts with wildcard_match, where "*" alone is special.
 */
#include "platform/shell/patterns.hpp"

#include <fnmatch.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/url.hpp"

namespace postwren::platform::shell {

namespace {

std::unexpected<std::string> glob_error(std::string_view text, std::string_view why) {
  return std::unexpected("invalid glob pattern `" + std::string(text) + "`: " + std::string(why));
}

std::unexpected<std::string> url_pattern_error(std::string_view text, std::string_view why) {
  return std::unexpected("invalid URL pattern `" + std::string(text) + "`: " + std::string(why));
}

// A part left out or empty matches anything.
std::string wildcard_if_empty(std::string part) { return part.empty() ? "*" : part; }

}  // namespace

std::expected<GlobPattern, std::string> GlobPattern::parse(std::string_view text) {
  if (text.empty()) return glob_error(text, "empty pattern");
  if (text.find('\0') != std::string_view::npos) return glob_error(text, "NUL character");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // The escaped character is skipped, so "\[" opens no class.
      ++i;
    } else if (text[i] == '[') {
      // A class runs to the first `]` after its first member (which may itself be `]`).
      std::size_t j = i + 1;
      // In "[!]a]" the scan passes "!" and the first "]" and finds the end at index 4. "[]" is
      // refused, since its "]" counts as a member.
      if (j < text.size() && text[j] == '!') ++j;
      if (j < text.size() && text[j] == ']') ++j;
      j = text.find(']', j);
      if (j == std::string_view::npos) return glob_error(text, "unclosed character class");
      i = j;
    }
  }
  return GlobPattern(std::string(text));
}

bool GlobPattern::matches(std::string_view label) const {
  // fnmatch reads C strings: a NUL would cut the text short.
  if (label.find('\0') != std::string_view::npos) return false;
  // Without flags, "*" and "?" also match "/" and a leading dot. The copy supplies the ending NUL
  // that a string_view need not have.
  return ::fnmatch(text_.c_str(), std::string(label).c_str(), 0) == 0;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one back-track point: the last `*` seen.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Tested before equality, so that a "*" in the text cannot use up the pattern's star as a
    // plain character: "*" must match "*a".
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Let the last star take one more character and try again from there. For "a*bc" on "abxbc",
      // the star first takes nothing and "b" matches, but "c" fails on "x"; it then grows to "b"
      // and to "bx", after which "bc" matches. Earlier stars need no retry, as the last one can
      // take whatever they would.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string_view text) {
  if (text.find_first_of("(){}\\") != std::string_view::npos) {
    return url_pattern_error(text, "groups and escapes are not supported");
  }
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return url_pattern_error(text, "white space or control character");
  }
  const auto separator = text.find("://");
  if (separator == 0 || separator == std::string_view::npos) return url_pattern_error(text, "missing `scheme://`");
  UrlPattern pattern;
  pattern.text_ = std::string(text);
  const std::string_view scheme = text.substr(0, separator);
  if (!base::url::is_valid_scheme(scheme)) return url_pattern_error(text, "invalid scheme");
  pattern.scheme_ = base::ascii::to_lower(scheme);

  std::string_view rest = text.substr(separator + 3);
  std::optional<std::string_view> path, query, fragment;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  if (auto slash = rest.find('/'); slash != std::string_view::npos) {
    path = rest.substr(slash);
    rest = rest.substr(0, slash);
  }
  if (rest.find('@') != std::string_view::npos) return url_pattern_error(text, "user information is not supported");
  std::string_view host = rest;
  // A colon with a "]" after it is part of an IPv6 address: "[::1]" has no port, "[::1]:80" has
  // port 80.
  if (auto colon = rest.rfind(':');
      colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
    std::string_view port = rest.substr(colon + 1);
    host = rest.substr(0, colon);
    const bool digits = !port.empty() && std::all_of(port.begin(), port.end(), base::ascii::is_digit);
    if (port != "*" && !digits) return url_pattern_error(text, "invalid port");
    // For "*" port_ stays unset, which accepts every port.
    if (port != "*") pattern.port_ = std::string(port);
  } else if (path || query || fragment) {
    pattern.port_ = std::string();
  }
  if (host.empty()) return url_pattern_error(text, "empty host");
  // Catches a second colon outside brackets: "a:b:80" leaves the host "a:b".
  if (host.find(':') != std::string_view::npos && !host.starts_with('['))
    return url_pattern_error(text, "invalid host");
  pattern.host_ = base::ascii::to_lower(host);
  // A bare "/" counts as no path and matches every path.
  pattern.path_ = wildcard_if_empty(path && *path != "/" ? std::string(*path) : std::string());
  pattern.query_ = wildcard_if_empty(query ? std::string(*query) : std::string());
  pattern.fragment_ = wildcard_if_empty(fragment ? std::string(*fragment) : std::string());
  return pattern;
}

bool UrlPattern::matches(const Url& url) const {
  // A pattern cannot name user information, so a URL that carries it never matches.
  if (url.scheme != scheme_ || !url.host || url.userinfo) return false;
  if (!wildcard_match(host_, *url.host)) return false;
  if (port_) {
    const std::string port = url.port ? std::to_string(*url.port) : std::string();
    if (port != *port_) return false;
  }
  // A missing query or fragment is matched as empty text: "*" accepts it, "a=*" does not.
  return wildcard_match(path_, url.path) && wildcard_match(query_, url.query.value_or("")) &&
         wildcard_match(fragment_, url.fragment.value_or(""));
}

bool UrlPattern::matches(std::string_view url) const {
  auto parsed = parse_url(url);
  // A URL that cannot be parsed matches nothing.
  return parsed && matches(*parsed);
}

}  // namespace postwren::platform::shell
