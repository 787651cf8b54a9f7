// ASCII character classes, case folding and trimming, for the protocol, markup and
// file-name text the program reads. Only ASCII bytes belong to a class and only "A" to
// "Z" and "a" to "z" change case, whatever the C locale says, so the bytes of a UTF-8
// sequence are always left as they are.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace postwren::base::ascii {

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_alpha(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

// The value of a hexadecimal digit in either case; -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

// Space and horizontal tab: the blanks of HTTP's header grammar and of media-type
// parameters.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The ASCII white space of the HTML and URL standards: tab, line feed, form feed,
// carriage return and space.
constexpr bool is_whitespace(char c) { return is_blank(c) || c == '\n' || c == '\f' || c == '\r'; }

constexpr char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_lower(c);
  return out;
}

constexpr bool same_ignoring_case(char a, char b) { return to_lower(a) == to_lower(b); }

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_ignoring_case);
}

constexpr bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

constexpr bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equals_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

constexpr bool contains_ignoring_case(std::string_view text, std::string_view part) {
  return part.empty() ||
         std::search(text.begin(), text.end(), part.begin(), part.end(), same_ignoring_case) != text.end();
}

// `text` without blanks at either end.
constexpr std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A line that may still hold its line end: without blanks in front, and without the
// blanks, carriage returns and line feeds at its end.
constexpr std::string_view trim_line(std::string_view text) {
  text = trim_blanks(text);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

}  // namespace postwren::base::ascii
