// The two pattern kinds of the access checker's grants.
//
// GlobPattern matches a whole window or webview label: `*` any run of characters, `?`
// one character, `[...]` a character class (`[!...]` negated), as fnmatch(3) reads them.
//
// UrlPattern is the subset of the URL Pattern syntax the grants need, matched against a
// page's full URL: "scheme://host[:port][/path][?query][#fragment]", where `*` in the
// host, path, query or fragment matches any run of characters. A part the text leaves
// out is a wildcard when it comes after the last part given (so "x://*" takes any port
// and path); a port left out before a path means "no explicit port". Query and fragment
// left out or empty, and a path left out, empty or "/", match anything. URLs carrying
// user information never match. Groups, named parts and regular expressions are not
// supported and fail to parse.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/url.hpp"

namespace postwren::platform::shell {

class GlobPattern {
 public:
  // Fails on an empty pattern or an unclosed character class.
  static std::expected<GlobPattern, std::string> parse(std::string_view text);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  explicit GlobPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

class UrlPattern {
 public:
  static std::expected<UrlPattern, std::string> parse(std::string_view text);

  bool matches(std::string_view url) const;
  bool matches(const Url& url) const;
  const std::string& text() const { return text_; }

 private:
  UrlPattern() = default;

  std::string text_;
  std::string scheme_;
  std::string host_;
  // Nothing: any port. An empty text: no explicit port.
  std::optional<std::string> port_;
  std::string path_;
  std::string query_;
  std::string fragment_;
};

// True when `text` matches `pattern`, in which only `*` is special (any run of
// characters, `/` included).
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace postwren::platform::shell
