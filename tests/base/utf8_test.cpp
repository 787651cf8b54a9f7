#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace postwren::base {
namespace {

TEST(Utf8, ValidationAndRepair) {
  EXPECT_TRUE(utf8::is_valid("plain 中文 é"));
  EXPECT_EQ(utf8::describe_invalid("ab\xFFz"), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(utf8::describe_invalid("ab\xE4\xB8"), "incomplete utf-8 byte sequence from index 2");
  EXPECT_EQ(utf8::describe_invalid("\xE4\xB8z"), "invalid utf-8 sequence of 2 bytes from index 0");
  EXPECT_FALSE(utf8::is_valid("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_FALSE(utf8::is_valid("\xC0\xAF"));      // an overlong form
  EXPECT_EQ(utf8::lossy("a\xFF"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(utf8::trim_whitespace(" \t\r\n x y \v\f"), "x y");
  // No-break space, ideographic space, line separator and U+0085 are white space ...
  EXPECT_EQ(utf8::trim_whitespace("\xC2\xA0\xE3\x80\x80"
                                  "a"
                                  "\xE2\x80\xA8\xC2\x85"),
            "a");
  // ... the zero-width space and other letters are not; nothing inside is touched.
  EXPECT_EQ(utf8::trim_whitespace("\xE2\x80\x8B"
                                  "a b"),
            "\xE2\x80\x8B"
            "a b");
  EXPECT_EQ(utf8::trim_whitespace("中 "), "中");
  EXPECT_EQ(utf8::trim_whitespace("   "), "");
  EXPECT_EQ(utf8::trim_whitespace(""), "");
  // An ill-formed byte at an end stops the trimming.
  EXPECT_EQ(utf8::trim_whitespace(" \xFF "), "\xFF");
  EXPECT_EQ(utf8::trim_whitespace("\xE3\x80"), "\xE3\x80");
}

TEST(Utf8, BlankTextsHoldOnlyUnicodeWhiteSpace) {
  EXPECT_TRUE(utf8::is_blank(""));
  EXPECT_TRUE(utf8::is_blank(" \t\r\n\v\f"));
  EXPECT_TRUE(utf8::is_blank("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"));  // no-break space, ideographic space, line separator
  EXPECT_FALSE(utf8::is_blank(" a "));
  EXPECT_FALSE(utf8::is_blank("\xE2\x80\x8B"));  // zero-width space is not white space
  EXPECT_FALSE(utf8::is_blank(" \xFF"));
}

TEST(Utf8, DecodingAndUnicodeWhiteSpace) {
  EXPECT_EQ(utf8::decode("\xE4\xB8\xAD")->code_point, 0x4E2Du);
  EXPECT_EQ(utf8::decode("\xF0\x9F\x98\x80")->length, 4u);
  EXPECT_FALSE(utf8::decode("\xFF"));
  EXPECT_FALSE(utf8::decode(""));
  // Blank, tab, line ends, next line, no-break space, em space, line separator,
  // ideographic space; not the byte-order mark or the zero-width space.
  EXPECT_EQ(utf8::whitespace_prefix(" \t\r\n\xC2\x85\xC2\xA0\xE2\x80\x83\xE2\x80\xA8\xE3\x80\x80x"), 17u);
  EXPECT_EQ(utf8::whitespace_prefix("\xEF\xBB\xBFx"), 0u);
  EXPECT_EQ(utf8::whitespace_prefix("\xE2\x80\x8Bx"), 0u);
  EXPECT_EQ(utf8::whitespace_prefix("\xFF "), 0u);
  EXPECT_EQ(utf8::trim_whitespace("\xE3\x80\x80 a b\xC2\xA0\n"), "a b");
  EXPECT_EQ(utf8::trim_whitespace(" \n "), "");
}

TEST(Utf8, DebugQuotedForLogs) {
  EXPECT_EQ(utf8::debug_quoted("/w/a.md"), "\"/w/a.md\"");
  EXPECT_EQ(utf8::debug_quoted("a\"b\\c\n\t\r"), "\"a\\\"b\\\\c\\n\\t\\r\"");
  EXPECT_EQ(utf8::debug_quoted(std::string("\0\x01\x7f", 3)), "\"\\0\\u{1}\\u{7f}\"");
  EXPECT_EQ(utf8::debug_quoted("\xFFé中"), "\"\\xFFé中\"");
}

}  // namespace
}  // namespace postwren::base
