/*
 * Checks how typed values are read from JSON through Reader, Record and Enum, and what they report
 * on bad input. read_text works from JSON text, so its errors carry a position and it sees
 * duplicate keys; read_value starts from an already parsed value, which has neither. Sample, with
 * one member of each kind, drives the record tests, while the later ones read integers, floats,
 * lists, maps and enums directly. message() includes the position when there is one, and reason()
 * leaves it out.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record_reader.hpp"

namespace postwren::base::json {
namespace {

// A small record that uses every kind of member.
struct Sample {
  std::string name;                 // required
  std::optional<std::string> note;  // optional (must be there in array form)
  std::uint32_t count = 7;          // defaulted
  std::optional<bool> flag;         // optional, may be left off in array form
};

// The order of these calls matters: array form fills the members in this order. The static local
// builds the description once, on first use, and later reads share it.
const Record<Sample>& sample_record() {
  static const auto r = Record<Sample>("Sample")
                            .required("name", &Sample::name)
                            .optional("note", &Sample::note)
                            .defaulted("count", &Sample::count)
                            .optional_defaulted("flag", &Sample::flag);
  return r;
}

}  // namespace

// The unnamed namespace is closed around this because a specialization must sit in a namespace
// that encloses its template. It must also come before the first read of a Sample, which would
// otherwise instantiate the general Reader.
template <>
struct Reader<Sample> {
  static Result<Sample> read(const Node& n) { return sample_record().read(n); }
};

namespace {

std::string text_error(std::string_view text) {
  auto r = read_text<Sample>(text);
  return r ? "<read>" : r.error().message();
}

// ordered_json keeps the members in text order, so any reordering seen in these tests comes from
// read_value and not from the parse.
std::string value_error(std::string_view text) {
  auto r = read_value<Sample>(nlohmann::ordered_json::parse(text));
  return r ? "<read>" : r.error().message();
}

TEST(JsonRecord, ReadsObjectFormWithDefaultsAndAbsentOptionals) {
  // The unknown key is skipped together with its nested value, and an explicit null counts as
  // absent for an optional member.
  auto r = read_text<Sample>(R"({"zzz": {"ignored": [1]}, "name": "a", "note": null})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->name, "a");
  EXPECT_FALSE(r->note);
  EXPECT_EQ(r->count, 7u);
  EXPECT_FALSE(r->flag);
  // Zero and the empty string are real values here and must not be taken for absent ones.
  auto full = read_text<Sample>(R"({"flag": true, "count": 0, "note": "n", "name": ""})");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full->note, "n");
  EXPECT_EQ(full->count, 0u);
  EXPECT_TRUE(*full->flag);
}

TEST(JsonRecord, ObjectFormErrorsFromText) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A wrong kind gives `invalid type`, while an integer outside the target's range gives `invalid
  // value`. A missing field is known only at the closing brace, column 12 in the first case. A
  // duplicate is reported at the closing quote of the second key, column 18, before its value is
  // looked at. Floats are shown in normalized form, so `1e2` appears as `100.0`.
  const Case cases[] = {
      {R"({"note":"x"})", "missing field `name` at line 1 column 12"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"a","count":null})", "invalid type: null, expected u32 at line 1 column 24"},
      {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"name":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"name":"a","count":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 23"},
      {R"({"name":"a","count":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 23"},
      {R"({"name":"a","flag":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 24"},
      {R"({"name":true})", "invalid type: boolean `true`, expected a string at line 1 column 12"},
      {R"({"name":[]})", "invalid type: sequence, expected a string at line 1 column 9"},
      {R"({"name":{}})", "invalid type: map, expected a string at line 1 column 9"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
      {R"(5)", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      // Reading stops at the first fault in text order.
      {R"({"count":"x","name":1})", "invalid type: string \"x\", expected u32 at line 1 column 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error(c.text), c.error) << c.text;
}

TEST(JsonRecord, ParsedValuesCarryNoPositionAndKeepTheLastDuplicate) {
  EXPECT_EQ(value_error(R"({"note":"x"})"), "missing field `name`");
  EXPECT_EQ(value_error(R"({"name":null})"), "invalid type: null, expected a string");
  // The object holds one value per key, so the parse has already replaced "a" with "b" and the
  // record has no duplicate to reject.
  auto r = read_value<Sample>(nlohmann::ordered_json::parse(R"({"name":"a","name":"b"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "b");
}

TEST(JsonRecord, ParsedValuesAreReadInAscendingKeyOrder) {
  // Both members are wrong; the one whose key sorts first is reported.
  nlohmann::ordered_json v = {{"name", 1}, {"count", "x"}};
  auto r = read_value<Sample>(v);
  ASSERT_FALSE(r);
  // In insertion order the fault would be the integer `1` under "name"; "count" sorts before it,
  // so its string is reported.
  EXPECT_EQ(r.error().message(), "invalid type: string \"x\", expected u32");
}

TEST(JsonRecord, ArrayForm) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // Only trailing members that have a default may be left off, so two elements are enough, though
  // the message gives the full count of 4. `["a"]` fails because note needs a place, even if that
  // is null. A null does not stand for a default: in third place it is a type error for count.
  const Case cases[] = {
      {R"(["a", null])", ""},
      {R"(["a", "n", 3])", ""},
      {R"(["a", "n", 3, false])", ""},
      {R"([])", "invalid length 0, expected struct Sample with 4 elements at line 1 column 2"},
      {R"(["a"])", "invalid length 1, expected struct Sample with 4 elements at line 1 column 5"},
      {R"(["a", null, null])", "invalid type: null, expected u32 at line 1 column 16"},
      {R"(["a", null, 1, true, 5])", "invalid length 5, expected fewer elements in array at line 1 column 23"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error(c.text), c.error.empty() ? "<read>" : c.error) << c.text;
  }
  auto r = read_text<Sample>(R"(["a", "n"])");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 7u);
  EXPECT_FALSE(r->flag);
}

TEST(JsonRecord, IntegerRanges) {
  auto u8 = [](std::string t) { return read_text<std::uint8_t>(t); };
  EXPECT_EQ(*u8("255"), 255);
  // 256 is one past the largest u8, and the number is reported as written instead of wrapping to
  // 0.
  EXPECT_EQ(u8("256").error().reason(), "invalid value: integer `256`, expected u8");
  auto i64 = [](std::string t) { return read_text<std::int64_t>(t); };
  EXPECT_EQ(*i64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(i64("9223372036854775808").error().reason(), "invalid value: integer `9223372036854775808`, expected i64");
  auto u64 = [](std::string t) { return read_text<std::uint64_t>(t); };
  EXPECT_EQ(*u64("18446744073709551615"), UINT64_MAX);
  // 2^64 has already become a Float in the parser, so this is a wrong type and not an integer out
  // of range, unlike the i64 case above.
  EXPECT_EQ(u64("18446744073709551616").error().reason(),
            "invalid type: floating point `18446744073709551616.0`, expected u64");
  EXPECT_EQ(u64("-0").error().reason(), "invalid type: floating point `-0.0`, expected u64");
  auto i32 = [](std::string t) { return read_text<std::int32_t>(t); };
  EXPECT_EQ(i32("-2147483649").error().reason(), "invalid value: integer `-2147483649`, expected i32");
}

TEST(JsonRecord, FloatsTakeAnyNumberWithinTheirRange) {
  EXPECT_EQ(*read_text<float>("1"), 1.0f);
  EXPECT_EQ(*read_text<float>("0.5"), 0.5f);
  // The decimal is slightly short of the largest float and reaches it by rounding to the nearest
  // one.
  EXPECT_EQ(*read_text<float>("-3.4028234e38"), -std::numeric_limits<float>::max());
  EXPECT_EQ(*read_text<float>("18446744073709551615"), 18446744073709551615.0f);
  EXPECT_EQ(*read_text<float>("1e-300"), 0.0f);  // too small is merely zero
  EXPECT_EQ(read_text<float>("\"1\"").error().reason(), "invalid type: string \"1\", expected f32");
  // Beyond the range there is no float to hold the number (it would be written as null).
  EXPECT_EQ(read_text<float>("1e300").error().reason(), "invalid value: floating point `1e+300`, expected f32");
  // 3.5e38 fits a double but exceeds the largest float, about 3.4028e38, so the range check
  // belongs to the conversion and not to the parser.
  EXPECT_EQ(read_text<float>("-3.5e38").error().reason(), "invalid value: floating point `-3.5e+38`, expected f32");
}

TEST(JsonRecord, ListsAndMaps) {
  auto list = read_text<std::vector<std::string>>(R"(["a","b"])");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(read_text<std::vector<std::string>>(R"(["a",1])").error().message(),
            "invalid type: integer `1`, expected a string at line 1 column 6");
  EXPECT_EQ(read_text<std::vector<std::string>>("{}").error().message(),
            "invalid type: map, expected a sequence at line 1 column 1");

  auto map = read_text<std::map<std::string, std::uint32_t>>(R"({"x":1,"y":2,"x":3})");
  ASSERT_TRUE(map);
  // Unlike a record, a map accepts a repeated key: "x" is first 1, then 3.
  EXPECT_EQ(map->at("x"), 3u);  // the later entry wins
  using Map = std::map<std::string, std::uint32_t>;
  EXPECT_EQ(read_text<Map>("[]").error().reason(), "invalid type: sequence, expected a map");
}

TEST(JsonRecord, StringsAreQuotedInMessages) {
  // The string is decoded by the parser and escaped again for the message, so a newline cannot
  // break the message over two lines.
  EXPECT_EQ(read_text<bool>(R"("a\"b\\c\n")").error().reason(),
            R"(invalid type: string "a\"b\\c\n", expected a boolean)");
}

enum class Color { Red, Green };

TEST(JsonRecord, EnumsReadNamesOrSingleKeyObjects) {
  // The error for an unknown name lists the variants in the order given here.
  Enum<Color> colors("Color", {{"red", Color::Red}, {"green", Color::Green}});
  auto read = [&](std::string text) {
    auto node = parse(text);
    // The node is used unchecked, so the texts passed to this helper must be valid JSON.
    return colors.read(*node);
  };
  EXPECT_EQ(*read(R"("green")"), Color::Green);
  // The object form names the variant by its key, and the value beside it must be null because
  // these variants carry no data.
  EXPECT_EQ(*read(R"({"red":null})"), Color::Red);
  EXPECT_EQ(read(R"("Green")").error().message(),
            "unknown variant `Green`, expected one of `red`, `green` at line 1 column 7");
  EXPECT_EQ(read(R"({"red":null,"green":null})").error().reason(),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(read(R"({"red":1})").error().reason(), "invalid type: integer `1`, expected unit variant");
  EXPECT_EQ(read("3").error().reason(), "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(read("null").error().reason(), "invalid type: null, expected string or map");
  EXPECT_EQ(colors.name_of(Color::Green), "green");
}

}  // namespace
}  // namespace postwren::base::json
