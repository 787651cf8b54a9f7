/*
 * Checks the JSON text that the writers produce from a Value: layout, escaping, float formatting
 * and the handling of invalid UTF-8. write_compact and write_pretty return a result that can fail,
 * while write_compact_lossy returns the text itself. append_string skips the Value and adds to a
 * string directly, so it is held to the output of write_compact.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json/text_writer.hpp"

namespace postwren::base::json {
namespace {

TEST(JsonWriter, CompactAndPrettyLayouts) {
  Value v = Value::object();
  // "b" goes in before "a" to show that members are written in insertion order, not sorted.
  v["b"] = 1;
  v["a"] = Value::array({true, nullptr, "x"});
  v["empty_object"] = Value::object();
  v["empty_list"] = Value::array();
  v["nested"] = {{"k", 2.5}};
  EXPECT_EQ(*write_compact(v), R"({"b":1,"a":[true,null,"x"],"empty_object":{},"empty_list":[],"nested":{"k":2.5}})");
  EXPECT_EQ(*write_pretty(v),
            "{\n"
            "  \"b\": 1,\n"
            "  \"a\": [\n"
            "    true,\n"
            "    null,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"empty_object\": {},\n"
            "  \"empty_list\": [],\n"
            "  \"nested\": {\n"
            "    \"k\": 2.5\n"
            "  }\n"
            "}");
}

TEST(JsonWriter, StringsAreEscapedButNonAsciiStaysUtf8) {
  Value v = "q\"b\\c\n\t\x01/中é";
  EXPECT_EQ(*write_compact(v), "\"q\\\"b\\\\c\\n\\t\\u0001/中é\"");
}

TEST(JsonWriter, InvalidUtf8IsAnError) {
  Value v = std::string("a\xFF");
  auto out = write_compact(v);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().reason().find("invalid UTF-8"), std::string::npos);
  // The lossy writer replaces the bad byte instead.
  Value obj = {{"k", std::string("a\xFF\xE4\xB8"
                                 "b")}};
  // The lone 0xFF and the cut-off pair E4 B8 each become one U+FFFD, written EF BF BD. The literal
  // is split before `b` because that is a hex digit and would be read as part of the escape.
  EXPECT_EQ(write_compact_lossy(obj),
            "{\"k\":\"a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\"}");
}

// Strings appended straight into a text read as the Value writer writes them, and
// fail where it fails.
TEST(JsonWriter, AppendedStringsMatchTheValueWriter) {
  // The explicit lengths matter where a text contains a NUL, since building from a plain literal
  // would stop there.
  const std::string cases[] = {
      "",
      "plain text",
      "q\"b\\c/",
      "\b\f\n\r\t",
      std::string("\0\x01\x1f\x7f ", 5),
      [] {
        std::string every_control;
        for (char c = 0; c < 0x20; ++c) every_control += c;
        return every_control;
      }(),
      "中文 é \xF0\x9F\x98\x80 end",
      "\"\"",
      "\\",
      "trailing\n",
      std::string("\xC3", 1),           // cut off
      std::string("ok \xFF"),           // never UTF-8
      std::string("\xED\xA0\x80"),      // a surrogate
      std::string("\xC0\xAF"),          // overlong
      std::string("\xF4\x90\x80\x80"),  // past U+10FFFF
      std::string("a\xE4\xB8"
                  "b"),  // a broken sequence before ASCII
  };
  for (const std::string& text : cases) {
    // The opening bracket shows that append_string adds to existing text; with the closing one it
    // must equal a one-element array. After a failure the appended text is not compared.
    std::string appended = "[";
    const bool ok = append_string(appended, text);
    auto written = write_compact(Value::array({text}));
    ASSERT_EQ(ok, written.has_value()) << ::testing::PrintToString(text);
    if (ok) {
      EXPECT_EQ(appended + "]", *written) << ::testing::PrintToString(text);
    }
  }
}

TEST(JsonWriter, FloatsInShortestForm) {
  // 0.7f widened to double is about 0.69999999, so f32_value has to pick the shortest decimal that
  // suits a float.
  EXPECT_EQ(*write_compact(f32_value(0.7f)), "0.7");
  EXPECT_EQ(*write_compact(f32_value(1.0f)), "1.0");
  EXPECT_EQ(*write_compact(f32_value(0.1f + 0.2f)), "0.3");
  // JSON has no way to write infinity, so null takes its place.
  EXPECT_EQ(*write_compact(f32_value(std::numeric_limits<float>::infinity())), "null");
  EXPECT_EQ(*write_compact(Value(0.1)), "0.1");
  // The `.0` keeps a whole number a Float when it is parsed again.
  EXPECT_EQ(format_double(2.0), "2.0");
  EXPECT_EQ(format_double(-0.5), "-0.5");
}

}  // namespace
}  // namespace postwren::base::json
