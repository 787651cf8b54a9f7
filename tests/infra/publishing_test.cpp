/*
 * Pins the JSON form of the publishing types in both directions, down to the exact error texts
 * with line and column. Input is accepted as an object or as an array of fields in declaration
 * order, and output is compared as compact text, which also fixes the key order. Absent optionals
 * are written as null, except for the extra field of SyncResult, which is left out.
 */
#include "infra/publishing.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json/text_writer.hpp"

namespace postwren::infra::publishing {
namespace {

namespace json = base::json;

std::string compact(const Value& v) { return *json::write_compact(v); }

// Gives the error message, or "<read>" when the text was accepted, so an unexpected success shows
// up as a plain mismatch.
template <class T>
std::string text_error(std::string_view text) {
  auto r = json::read_text<T>(text);
  return r ? "<read>" : r.error().message();
}

TEST(ArticleInput, ReadsObjectAndArrayFormsAndWritesNulls) {
  // The unknown key post_id is ignored.
  auto only = json::read_text<ArticleInput>(R"({"title":"T","markdown":"M","post_id":1})");
  ASSERT_TRUE(only);
  EXPECT_EQ(compact(to_value(*only)),
            R"({"title":"T","markdown":"M","html":null,"cover":null,"tags":null,"category":null,"summary":null})");
  auto array = json::read_text<ArticleInput>(R"(["T","M",null,null,null,null,null])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, *only);
  auto tags = json::read_value<ArticleInput>(Value::parse(R"({"title":"T","markdown":"M","tags":[]})"));
  ASSERT_TRUE(tags);
  // An empty tag list is kept apart from an absent one: it goes out as [] and not as null.
  EXPECT_EQ(compact(to_value(*tags)["tags"]), "[]");
}

TEST(ArticleInput, Errors) {
  // A missing field is only known once the object closes, so column 16 is that of the closing
  // brace.
  EXPECT_EQ(text_error<ArticleInput>(R"({"markdown":"M"})"), "missing field `title` at line 1 column 16");
  EXPECT_EQ(text_error<ArticleInput>("{}"), "missing field `title` at line 1 column 2");
  EXPECT_EQ(text_error<ArticleInput>(R"(["T","M"])"),
            "invalid length 2, expected struct ArticleInput with 7 elements at line 1 column 9");
  // Array input must have exactly seven elements; for one too many, only the refusal is pinned,
  // not its wording.
  EXPECT_NE(text_error<ArticleInput>(R"(["T","M",null,null,null,null,null,null])"), "<read>");
  EXPECT_EQ(text_error<ArticleInput>(R"({"title":"T","markdown":"M","tags":["a",1]})"),
            "invalid type: integer `1`, expected a string at line 1 column 41");
  // Column 20 is the closing quote of the second "title": the repeat is refused at the key, before
  // its value is read.
  EXPECT_EQ(text_error<ArticleInput>(R"({"title":"T","title":"U","markdown":"M"})"),
            "duplicate field `title` at line 1 column 20");
  EXPECT_EQ(text_error<ArticleInput>("5"),
            "invalid type: integer `5`, expected struct ArticleInput at line 1 column 1");
}

TEST(SyncResult, ExtraIsCarriedOrLeftOut) {
  // A null extra reads as absent, so the key disappears on output while the other optionals stay
  // as null.
  auto bare = json::read_text<SyncResult>(R"({"platform":"p","success":true,"extra":null})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(
      compact(to_value(*bare)),
      R"({"platform":"p","success":true,"postId":null,"postUrl":null,"draftOnly":null,"error":null,"message":null})");
  auto extra = json::read_text<SyncResult>(R"({"platform":"p","success":false,"draftOnly":true,"extra":"x"})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(
      compact(to_value(*extra)),
      R"({"platform":"p","success":false,"postId":null,"postUrl":null,"draftOnly":true,"error":null,"message":null,"extra":"x"})");
  // Only the eighth element, extra, may be missing from the array form. With six elements the read
  // fails, and the message still names the full eight.
  auto seven = json::read_text<SyncResult>(R"(["p",true,null,null,null,null,null])");
  ASSERT_TRUE(seven);
  EXPECT_FALSE(seven->extra);
  auto eight = json::read_text<SyncResult>(R"(["p",true,null,null,null,null,null,{"a":1}])");
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->extra, Value::parse(R"({"a":1})"));
  EXPECT_EQ(text_error<SyncResult>(R"(["p",true,null,null,null,null])"),
            "invalid length 6, expected struct SyncResult with 8 elements at line 1 column 30");
  EXPECT_EQ(text_error<SyncResult>(R"({"platform":"p"})"), "missing field `success` at line 1 column 16");
}

TEST(ProgressAndAuthResult, WriteEveryKey) {
  EXPECT_EQ(compact(to_value(SyncProgress{"zhihu", "upload", "50%"})),
            R"({"platform":"zhihu","stage":"upload","message":"50%"})");
  // The second, fourth and fifth values are absent and still get their keys, written as null.
  EXPECT_EQ(compact(to_value(AuthResult{false, std::nullopt, "7", std::nullopt, std::nullopt})),
            R"({"isAuthenticated":false,"username":null,"userId":"7","avatar":null,"error":null})");
}

}  // namespace
}  // namespace postwren::infra::publishing
