#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json/write.hpp"

namespace postwren::base::json {
namespace {

TEST(JsonWriter, CompactAndPrettyLayouts) {
  Value v = Value::object();
  v["b"] = 1;
  v["a"] = Value::array({true, nullptr, "x"});
  v["empty_object"] = Value::object();
  v["empty_list"] = Value::array();
  v["nested"] = {{"k", 2.5}};
  EXPECT_EQ(*write_compact(v),
            R"({"b":1,"a":[true,null,"x"],"empty_object":{},"empty_list":[],"nested":{"k":2.5}})");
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
  EXPECT_NE(out.error().message().find("invalid UTF-8"), std::string::npos);
  // The lossy writer replaces the bad byte instead.
  Value obj = {{"k", std::string("a\xFF\xE4\xB8" "b")}};
  EXPECT_EQ(write_compact_lossy(obj), "{\"k\":\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\"}");
}

TEST(JsonWriter, FloatsInShortestForm) {
  EXPECT_EQ(*write_compact(f32_value(0.7f)), "0.7");
  EXPECT_EQ(*write_compact(f32_value(1.0f)), "1.0");
  EXPECT_EQ(*write_compact(f32_value(0.1f + 0.2f)), "0.3");
  EXPECT_EQ(*write_compact(f32_value(std::numeric_limits<float>::infinity())), "null");
  EXPECT_EQ(*write_compact(Value(0.1)), "0.1");
  EXPECT_EQ(format_double(2.0), "2.0");
  EXPECT_EQ(format_double(-0.5), "-0.5");
}

}  // namespace
}  // namespace postwren::base::json
