#include "infra/reply_text.hpp"

#include <gtest/gtest.h>

namespace postwren::infra::reply_text {
namespace {

TEST(ReplyText, DecodesByByteOrderMarkThenCharsetThenUtf8) {
  struct Case {
    std::string body;
    const char* content_type;
    std::string text;
  } cases[] = {
      {"plain", "", "plain"},
      {"\xEF\xBB\xBF<a/>", "text/xml; charset=ISO-8859-1", "<a/>"},
      {std::string("\xFF\xFE<\0a\0", 6), "text/xml", "<a"},
      {std::string("\xFE\xFF\0<\0a", 6), "", "<a"},
      {"caf\xE9", "text/xml; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"caf\xE9", "text/xml;Charset=\"iso-8859-1\" ; q=1", "caf\xC3\xA9"},
      {"\xC4\xE3\xBA\xC3", "text/html; charset=gbk", "你好"},
      // Unknown names, and names that are no encoding name, fall back to UTF-8.
      {"ok \xE4\xB8\xAD", "text/xml; charset=x-no-such-thing", "ok 中"},
      {"ok", "text/xml; charset=utf-8//IGNORE", "ok"},
      // What does not decode becomes U+FFFD.
      {"a\xFF"
       "b",
       "text/xml",
       "a\xEF\xBF\xBD"
       "b"},
      {"a\x81", "text/xml; charset=shift_jis", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.body, c.content_type), c.text) << c.content_type;
}

TEST(ReplyText, QuoteHidesTheSecretThenCutsSayingSo) {
  struct Case {
    std::string text;
    std::size_t max_bytes;
    std::string quoted;
  } cases[] = {
      {"short, pw inside", 100, "short, *** inside"},
      {"exactly10!", 10, "exactly10!"},
      // A copy across the cut is hidden whole, not cut into a prefix of the secret.
      {std::string(8, 'x') + "pw" + std::string(10, 'y'), 9, "xxxxxxxx* [cut: 20 bytes in all]"},
      // The cut does not split a character.
      {"ab中文", 4, "ab [cut: 8 bytes in all]"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.text, "pw", c.max_bytes), c.quoted) << c.text;
}

TEST(ReplyText, QuoteStartHidesTheSecretThenCutsWithoutAMark) {
  EXPECT_EQ(quote_start("short, pw inside", "pw", 100), "short, *** inside");
  EXPECT_EQ(quote_start(std::string(8, 'x') + "pw" + std::string(10, 'y'), "pw", 9), "xxxxxxxx*");
  EXPECT_EQ(quote_start("ab中文", "pw", 4), "ab");
  EXPECT_EQ(quote_start("exactly10!", "pw", 10), "exactly10!");
}

TEST(ReplyText, HeadEndsOnACharacterBoundary) {
  EXPECT_EQ(head("abc", 5), "abc");
  EXPECT_EQ(head("abc", 2), "ab");
  EXPECT_EQ(head("a中b", 2), "a");
  EXPECT_EQ(head("a中b", 4), "a中");
  EXPECT_EQ(head("中", 0), "");
}

}  // namespace
}  // namespace postwren::infra::reply_text
