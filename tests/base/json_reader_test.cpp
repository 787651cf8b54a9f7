/*
 * Pins down which texts parse accepts, the wording and position of its errors, and the Node tree
 * it builds. That tree keeps member order, duplicate keys, number kinds and positions; to_value
 * turns it into a generic value and from_value goes back. Messages are mostly compared whole, so a
 * change in wording or column counting fails here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/json/parse.hpp"
#include "base/json/text_writer.hpp"
#include "base/json/value.hpp"

namespace postwren::base::json {
namespace {

// Turns success into `<parsed>`, so a text that is wrongly accepted shows up as an ordinary string
// mismatch.
std::string error_of(std::string_view text, ParseOptions options = {}) {
  auto node = parse(text, options);
  if (node) return "<parsed>";
  return node.error().message();
}

TEST(JsonReader, SyntaxErrorsNameTheFaultAndItsPosition) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected value at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"1e999", "number out of range at line 1 column 5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.text), c.error) << "input: " << c.text;
  }
}

TEST(JsonReader, AcceptsWhitespaceAroundExactlyOneValue) {
  for (std::string text : {" {} ", "\t[]\r\n", "\n\n\"x\"\n", "null", "  true\t"}) {
    EXPECT_TRUE(parse(text).has_value()) << text;
  }
}

TEST(JsonReader, TellsIntegersFromFloats) {
  struct Case {
    std::string text;
    Kind kind;
  };
  // Integers span -2^63 to 2^64 - 1, and one step past either end gives a Float. A fraction or
  // exponent gives a Float even for a whole value, and so does `-0`, because an integer cannot
  // keep the sign of zero.
  const Case cases[] = {
      {"0", Kind::Integer},
      {"18446744073709551615", Kind::Integer},
      {"-9223372036854775808", Kind::Integer},
      {"18446744073709551616", Kind::Float},  // beyond 64 bits
      {"-9223372036854775809", Kind::Float},
      {"1.0", Kind::Float},
      {"1e2", Kind::Float},
      {"-0", Kind::Float},
  };
  for (const auto& c : cases) {
    auto node = parse(c.text);
    ASSERT_TRUE(node) << c.text;
    EXPECT_EQ(node->kind, c.kind) << c.text;
  }
  auto max = parse("18446744073709551615");
  EXPECT_EQ(max->uint_value, 18446744073709551615ull);
  auto min = parse("-9223372036854775808");
  // A negative integer sets this flag and is read from int_value, while the unsigned maximum above
  // is read from uint_value.
  EXPECT_TRUE(min->negative);
  EXPECT_EQ(min->int_value, INT64_MIN);
}

TEST(JsonReader, DecodesEscapesAndKeepsUtf8) {
  auto node = parse(R"("a\"b\\c\/d\n\t\u00e9\ud83d\ude00 中")");
  ASSERT_TRUE(node);
  // The surrogate pair becomes one code point: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four
  // bytes in UTF-8.
  EXPECT_EQ(node->text, "a\"b\\c/d\n\t\xC3\xA9\xF0\x9F\x98\x80 \xE4\xB8\xAD");
}

TEST(JsonReader, KeepsMembersInTextOrderWithDuplicates) {
  auto node = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(node);
  ASSERT_EQ(node->members.size(), 3u);
  EXPECT_EQ(node->members[0].key, "b");
  EXPECT_EQ(node->members[2].key, "b");
  EXPECT_EQ(node->members[2].value.uint_value, 3u);
  // As a generic value the keys are sorted and the last of equal keys wins.
  auto value = to_value(*node);
  EXPECT_EQ(value.dump(), R"({"a":2,"b":3})");
}

TEST(JsonReader, LimitsNesting) {
  std::string ok(128, '[');
  ok += std::string(128, ']');
  EXPECT_TRUE(parse(ok).has_value());
  std::string deep(129, '[');
  deep += std::string(129, ']');
  // The default limit allows 128 levels, so the 129th opening bracket is refused as soon as it is
  // read.
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 129");
  // A very deep text fails quickly instead of exhausting the stack.
  std::string hostile(1'000'000, '[');
  EXPECT_NE(error_of(hostile).find("recursion limit exceeded"), std::string::npos);
  EXPECT_EQ(error_of("[[[1]]]", ParseOptions{.max_depth = 2}), "recursion limit exceeded at line 1 column 3");
}

TEST(JsonReader, RecordsPositionsOfValues) {
  auto node = parse("{\n  \"a\": \"xy\",\n  \"b\": [1]\n}");
  ASSERT_TRUE(node);
  // Containers are placed at their opening bracket and strings at their closing quote; type errors
  // in a record report these same positions.
  EXPECT_EQ(node->at, (Position{1, 1}));
  EXPECT_EQ(node->end, (Position{4, 1}));
  EXPECT_EQ(node->members[0].key_at, (Position{2, 5}));
  EXPECT_EQ(node->members[0].value.at, (Position{2, 11}));  // closing quote
  EXPECT_EQ(node->members[1].value.at, (Position{3, 8}));   // opening bracket
}

TEST(JsonReader, ParsedValueRoundTripsThroughNlohmann) {
  const std::string text =
      R"({"z":[1,-2,3.5,true,null,"s"],"a":{"y":{},"x":[]},"big":18446744073709551615,"neg":-9223372036854775808})";
  auto ours = parse_value(text);
  ASSERT_TRUE(ours);
  auto theirs = nlohmann::json::parse(text);  // sorted keys
  // The dumps can match only if to_value sorts keys as nlohmann::json does.
  EXPECT_EQ(ours->dump(), theirs.dump());
  // And back: a value read as a node keeps its kinds.
  Node back = from_value(*ours);
  EXPECT_FALSE(back.at.known());
  EXPECT_EQ(to_value(back), *ours);
}

}  // namespace
}  // namespace postwren::base::json
