/*
 * Checks the ASCII helpers for case folding, comparison, byte classes and trimming with tables of
 * inputs and expected results. The tables concentrate on the edges: bytes next to the letter and
 * digit ranges, bytes above 0x7F, NUL and empty text. Together they pin down that results depend
 * on ASCII rules alone and not on the C locale. The Latin-1 and UTF-8 constants are shared by the
 * two tests about case.
 */
#include "base/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace postwren::base {
namespace {

// Latin-1 capitals (what a Latin-1 C locale would fold) and UTF-8 letters outside
// ASCII stay as they are.
constexpr std::string_view kLatin1Capital = "\xC0\xC9";  // À, É in Latin-1
// These bytes differ from the capitals by 0x20 only, just as ASCII letters do, so folding by that
// bit alone would wrongly match them.
constexpr std::string_view kLatin1Small = "\xE0\xE9";    // à, é in Latin-1
constexpr std::string_view kUtf8Capital = "\xC3\x89";    // É in UTF-8
// The second byte differs from the capital's by 0x20 as well (0x89 and 0xA9).
constexpr std::string_view kUtf8Small = "\xC3\xA9";      // é in UTF-8

TEST(Ascii, LowerCasesOnlyAsciiLetters) {
  // The case with a NUL has an explicit length, because a view made from the bare literal would
  // stop after the A.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"Content-Length", "content-length"},
      {"@AZ[`az{", "@az[`az{"},  // the bytes beside the letter ranges stay
      {"MiXeD 123 _-.", "mixed 123 _-."},
      {kLatin1Capital, kLatin1Capital},
      {kUtf8Capital, kUtf8Capital},
      {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
  };
  for (auto [text, lower] : cases) EXPECT_EQ(ascii::to_lower(text), lower) << text;
  EXPECT_EQ(ascii::to_upper('z'), 'Z');
  // '{' follows 'z'. Clearing its case bit would give '['.
  EXPECT_EQ(ascii::to_upper('{'), '{');
  EXPECT_EQ(ascii::to_upper('\xE9'), '\xE9');
}

TEST(Ascii, ComparesIgnoringAsciiCaseOnly) {
  // The expected results for one pair. The last three are about `other` as a part of `text`, so
  // swapping the two can change them.
  struct Case {
    std::string_view text;
    std::string_view other;
    bool equals;
    bool starts_with;  // `text` begins with `other`
    bool ends_with;    // `text` ends with `other`
    bool contains;     // `text` holds `other`
  };
  const Case cases[] = {
      {"Expect", "expect", true, true, true, true},
      {"100-CONTINUE", "100-continue", true, true, true, true},
      {"HTTPS://host", "https:", false, true, false, true},
      {"Notes.MD", ".md", false, false, true, true},
      {"notes.md.txt", ".md", false, false, false, true},
      {"a%2Fb", "%2f", false, false, false, true},
      {"faultString", "FAULT", false, true, false, true},
      {"x", "", false, true, true, true},
      {"", "", true, true, true, true},
      {"", "a", false, false, false, false},
      {"ab", "abc", false, false, false, false},
      {"[", "{", false, false, false, false},  // 0x5B and 0x7B differ by the case bit only
      {"@", "`", false, false, false, false},
      {kLatin1Capital, kLatin1Small, false, false, false, false},
      {kUtf8Capital, kUtf8Small, false, false, false, false},
      {kUtf8Small, kUtf8Small, true, true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii::equals_ignoring_case(c.text, c.other), c.equals) << c.text << " / " << c.other;
    // Equality must not depend on the order of its arguments, so it is checked both ways.
    EXPECT_EQ(ascii::equals_ignoring_case(c.other, c.text), c.equals) << c.other << " / " << c.text;
    EXPECT_EQ(ascii::starts_with_ignoring_case(c.text, c.other), c.starts_with) << c.text << " / " << c.other;
    EXPECT_EQ(ascii::ends_with_ignoring_case(c.text, c.other), c.ends_with) << c.text << " / " << c.other;
    EXPECT_EQ(ascii::contains_ignoring_case(c.text, c.other), c.contains) << c.text << " / " << c.other;
  }
}

TEST(Ascii, ClassifiesAsciiBytesOnly) {
  struct Case {
    char c;
    bool alpha;
    bool digit;
    // The value of the hex digit, or -1 for a byte that is none: 'F' gives 15, 'g' gives -1.
    int hex;
    bool blank;
    // Blanks are space and tab. White space adds line feed, carriage return and form feed, but not
    // the vertical tab.
    bool whitespace;
  };
  // '/' and ':' enclose the digits, while '@' and '`' stand right before 'A' and 'a', so a range
  // that is off by one shows up here.
  const Case cases[] = {
      {'a', true, false, 10, false, false},     {'F', true, false, 15, false, false},
      {'g', true, false, -1, false, false},     {'Z', true, false, -1, false, false},
      {'0', false, true, 0, false, false},      {'9', false, true, 9, false, false},
      {'/', false, false, -1, false, false},    {':', false, false, -1, false, false},
      {'@', false, false, -1, false, false},    {'`', false, false, -1, false, false},
      {' ', false, false, -1, true, true},      {'\t', false, false, -1, true, true},
      {'\n', false, false, -1, false, true},    {'\r', false, false, -1, false, true},
      {'\f', false, false, -1, false, true},    {'\v', false, false, -1, false, false},
      {'\0', false, false, -1, false, false},   {'\xAA', false, false, -1, false, false},  // ª in Latin-1
      {'\xB2', false, false, -1, false, false},                                            // ² in Latin-1
      {'\xA0', false, false, -1, false, false},                                            // no-break space in Latin-1
  };
  for (const auto& c : cases) {
    // Where char is signed, '\xAA' would print as -86. The cast shows it as 170.
    const int code = static_cast<unsigned char>(c.c);
    EXPECT_EQ(ascii::is_alpha(c.c), c.alpha) << code;
    EXPECT_EQ(ascii::is_digit(c.c), c.digit) << code;
    // Not a column of its own: a byte is alphanumeric exactly when it is a letter or a digit.
    EXPECT_EQ(ascii::is_alnum(c.c), c.alpha || c.digit) << code;
    EXPECT_EQ(ascii::hex_digit_value(c.c), c.hex) << code;
    EXPECT_EQ(ascii::is_hex_digit(c.c), c.hex >= 0) << code;
    EXPECT_EQ(ascii::is_blank(c.c), c.blank) << code;
    EXPECT_EQ(ascii::is_whitespace(c.c), c.whitespace) << code;
  }
}

TEST(Ascii, TrimsBlanksAndLineEnds) {
  struct Case {
    std::string_view text;
    std::string_view blanks_trimmed;
    // Blanks go from both ends, but carriage returns and line feeds from the end only.
    std::string_view line_trimmed;
  };
  // In " value \t\r\n \r" blanks and line ends are mixed. trim_line removes the whole run, while
  // trim_blanks stops at the final carriage return.
  const Case cases[] = {
      {"", "", ""},
      {" \t ", "", ""},
      {"\t text/xml ; charset=x \t", "text/xml ; charset=x", "text/xml ; charset=x"},
      {"Host: a\r\n", "Host: a\r\n", "Host: a"},
      {" value \t\r\n \r", "value \t\r\n \r", "value"},
      // A line end in front is no blank: only blanks go from the start.
      {"\r\nvalue", "\r\nvalue", "\r\nvalue"},
      // Other white space is part of the text.
      {"\v\fx\xC2\xA0", "\v\fx\xC2\xA0", "\v\fx\xC2\xA0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii::trim_blanks(c.text), c.blanks_trimmed) << c.text;
    EXPECT_EQ(ascii::trim_line(c.text), c.line_trimmed) << c.text;
  }
}

}  // namespace
}  // namespace postwren::base
