// The feedback payload: reading it from the command's argument, its checks, the
// decoding of its images, the service's reply, and the multipart writer.
#include "analytics/feedback.hpp"

#include <gtest/gtest.h>

#include "analytics/multipart.hpp"
#include "base/base64.hpp"
#include "base/json/text_writer.hpp"

namespace postwren::beaconry {
namespace {

namespace json = base::json;
using json::Value;

std::expected<FeedbackPayload, std::string> read_payload(const Value& value) {
  auto read = json::read_value<FeedbackPayload>(value);
  if (!read) return std::unexpected(read.error().message());
  return std::move(*read);
}

// Encodes raw bytes, so a case can state an image's decoded content. Cases about malformed base64
// fill a FeedbackImage directly instead.
FeedbackImage image(std::string name, std::string type, std::string bytes) {
  return FeedbackImage{std::move(name), std::move(type), base::base64::encode(bytes)};
}

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of a png";
const std::string kGif = "GIF89a and the rest";
const std::string kJpeg = "\xFF\xD8\xFF\xE0 jpeg";
// The length is given because the literal holds NUL bytes; without it the string would end after
// five bytes and lose the WEBP mark at offset 8.
const std::string kWebp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);

TEST(FeedbackPayloadReader, ReadsBothFormsAndKeepsAbsentApartFromEmpty) {
  auto full = read_payload(Value{{"type", "bug"},
                                 {"content", "broken"},
                                 {"contact", ""},
                                 {"rating", 5},
                                 {"context", {{"page", "/editor"}}},
                                 {"images", {{{"name", "a.png"}, {"contentType", "image/png"}, {"data", ""}}}},
                                 {"unknown", 1}});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->contact, "");
  EXPECT_EQ(full->rating, 5);
  EXPECT_EQ(full->context, (Value{{"page", "/editor"}}));
  ASSERT_TRUE(full->images);
  EXPECT_EQ(full->images->at(0).content_type, "image/png");

  auto nulls = read_payload(Value{{"type", "bug"},
                                  {"content", "x"},
                                  {"contact", nullptr},
                                  {"rating", nullptr},
                                  {"context", nullptr},
                                  {"images", nullptr}});
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_FALSE(nulls->contact);
  EXPECT_FALSE(nulls->rating);
  EXPECT_FALSE(nulls->context);
  EXPECT_FALSE(nulls->images);

  // An empty list is a present value, so the optional holds an empty vector. A reader that folded
  // it into the absent case would fail here.
  auto empty_list = read_payload(Value{{"type", "bug"}, {"content", "x"}, {"images", Value::array()}});
  ASSERT_TRUE(empty_list);
  ASSERT_TRUE(empty_list->images);
  EXPECT_TRUE(empty_list->images->empty());

  // In the array form position replaces the key: type, content, contact, rating, context, images.
  // The nested image is positional too, as name, content type and data.
  auto array_form = read_payload(Value::array(
      {"other", "text", "me@example.com", 3, nullptr, Value::array({Value::array({"n", "image/gif", ""})})}));
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_EQ(array_form->type, "other");
  EXPECT_EQ(array_form->contact, "me@example.com");
  EXPECT_EQ(array_form->images->at(0).name, "n");
}

TEST(FeedbackPayloadReader, ErrorsComeFromTheRecordReader) {
  struct Case {
    Value value;
    std::string error;
  };
  // Missing fields are reported in declaration order, so an empty object names type and not
  // content. A rating has to fit an unsigned byte here: 300 and -1 fail while reading, whereas 0
  // and 6 fit and are left to validate_payload. A short array is told the struct and its element
  // count; one that is too long is not.
  const Case cases[] = {
      {Value::object(), "missing field `type`"},
      {Value{{"rating", 1}}, "missing field `type`"},
      {Value{{"type", "bug"}}, "missing field `content`"},
      {Value{{"type", nullptr}, {"content", "x"}}, "invalid type: null, expected a string"},
      {Value{{"type", "bug"}, {"content", "x"}, {"rating", 300}}, "invalid value: integer `300`, expected u8"},
      {Value{{"type", "bug"}, {"content", "x"}, {"rating", -1}}, "invalid value: integer `-1`, expected u8"},
      {Value{{"type", "bug"}, {"content", "x"}, {"rating", 2.5}}, "invalid type: floating point `2.5`, expected u8"},
      {Value{{"type", "bug"}, {"content", "x"}, {"rating", "3"}}, "invalid type: string \"3\", expected u8"},
      {Value{{"type", "bug"}, {"content", "x"}, {"images", "a.png"}},
       "invalid type: string \"a.png\", expected a sequence"},
      {Value{{"type", "bug"}, {"content", "x"}, {"images", {{{"name", "a"}, {"data", ""}}}}},
       "missing field `contentType`"},
      {Value{{"type", "bug"}, {"content", "x"}, {"images", Value::array({Value::array({"a", "image/png"})})}},
       "invalid length 2, expected struct FeedbackImage with 3 elements"},
      {Value{{"type", "bug"}, {"content", "x"}, {"images", Value::array({Value::array({"a", "b", "c", "d"})})}},
       "invalid length 4, expected fewer elements in array"},
      {Value{{"type", "bug"}, {"content", "x"}, {"images", {7}}},
       "invalid type: integer `7`, expected struct FeedbackImage"},
      {Value::array({"bug", "x"}), "invalid length 2, expected struct FeedbackPayload with 6 elements"},
      {Value::array({"bug", "x", nullptr, nullptr, nullptr, nullptr, 1}),
       "invalid length 7, expected fewer elements in array"},
      {Value("bug"), "invalid type: string \"bug\", expected struct FeedbackPayload"},
      {Value(nullptr), "invalid type: null, expected struct FeedbackPayload"},
  };
  for (const auto& c : cases) {
    auto read = read_payload(c.value);
    ASSERT_FALSE(read) << c.value.dump();
    EXPECT_EQ(read.error(), c.error) << c.value.dump();
  }
}

TEST(FeedbackValidation, FirstFailingCheckInOrder) {
  const FeedbackPayload ok{"bug", "text"};
  auto with = [&](auto change) {
    FeedbackPayload p = ok;
    change(p);
    return p;
  };
  // The images carry empty data and still pass in the valid cases: these checks look at the count
  // and the declared type and leave the data to decode_feedback_image.
  auto images = [](std::size_t n, std::string type = "image/png") {
    return std::vector<FeedbackImage>(n, FeedbackImage{"shot.png", type, ""});
  };
  struct Case {
    FeedbackPayload payload;
    std::string error;  // empty: valid
  };
  // Two cases break two rules each and so fix the order: a wrong type with empty content reports
  // the type, and six images of a refused type report the count. Nothing is trimmed or
  // case-folded, so " bug", "Bug" and "image/PNG" are refused, while a single space is valid
  // content.
  const Case cases[] = {
      {ok, ""},
      {with([](auto& p) { p.type = "Bug"; }),
       "Invalid feedback type 'Bug'. Allowed values: bug, suggestion, complaint, other"},
      {with([](auto& p) {
         p.type = " bug";
         p.content = "";
       }),
       "Invalid feedback type ' bug'. Allowed values: bug, suggestion, complaint, other"},
      {with([](auto& p) { p.content = ""; }), "Content must be between 1 and 5000 characters"},
      {with([](auto& p) { p.content = " "; }), ""},
      {with([](auto& p) {
         p.content.clear();
         // Each of these characters takes three bytes in UTF-8, so the content is 15000 bytes long
         // and still valid: the limit of 5000 counts characters, not bytes.
         for (int i = 0; i < 5000; ++i) p.content += "字";
       }),
       ""},
      {with([](auto& p) {
         p.content.clear();
         for (int i = 0; i < 5001; ++i) p.content += "字";
       }),
       "Content must be between 1 and 5000 characters"},
      {with([](auto& p) { p.rating = 0; }), "Rating must be between 1 and 5"},
      {with([](auto& p) { p.rating = 6; }), "Rating must be between 1 and 5"},
      {with([](auto& p) { p.rating = 1; }), ""},
      {with([&](auto& p) { p.images = images(0); }), ""},
      {with([&](auto& p) { p.images = images(5); }), ""},
      {with([&](auto& p) { p.images = images(6, "image/bmp"); }), "Maximum 5 images allowed"},
      {with([&](auto& p) { p.images = images(1, "image/jpg"); }),
       "Image 'shot.png' has unsupported type 'image/jpg'. Allowed: image/jpeg, image/png, image/webp, image/gif"},
      {with([&](auto& p) { p.images = images(1, "image/PNG"); }),
       "Image 'shot.png' has unsupported type 'image/PNG'. Allowed: image/jpeg, image/png, image/webp, image/gif"},
  };
  for (const auto& c : cases) {
    auto valid = validate_payload(c.payload);
    if (c.error.empty()) {
      // The message after << is evaluated just when the expectation fails, so valid.error() is not
      // called on a result that succeeded.
      EXPECT_TRUE(valid) << c.payload.type << "/" << c.payload.content.size() << ": " << valid.error();
    } else {
      ASSERT_FALSE(valid) << c.error;
      EXPECT_EQ(valid.error(), c.error);
    }
  }
}

TEST(FeedbackImages, TypeComesFromTheBytesThenTheDeclarationThenTheName) {
  struct Case {
    FeedbackImage image;
    std::string mime, file_name;
  };
  // A known signature in the bytes wins over the declared type, the declared type wins over the
  // extension, and the extension, in either letter case, decides when the other two give no known
  // type. The name is cut to its last usable path component, so "a/./b//" gives "b", and names
  // with none left, such as "a/..", become "image". The extension is not altered to match: a.jpg
  // with PNG bytes stays a.jpg.
  const Case cases[] = {
      {image("shots/cat.png", "image/png", kPng), "image/png", "cat.png"},
      {image("a.jpg", "image/jpeg", kPng), "image/png", "a.jpg"},
      {image("a.png", "image/png", kGif), "image/gif", "a.png"},
      {image("a", "image/png", kJpeg), "image/jpeg", "a"},
      {image("a", "image/png", kWebp), "image/webp", "a"},
      {image("a", "image/webp", "plain bytes"), "image/webp", "a"},
      {image("a.gif", "image/png", ""), "image/png", "a.gif"},
      {image("photo.JPG", "application/octet-stream", "plain"), "image/jpeg", "photo.JPG"},
      {image("dir/.hidden.webp", "text/plain", "plain"), "image/webp", ".hidden.webp"},
      {image("", "image/gif", ""), "image/gif", "image"},
      {image("a/./b//", "image/gif", ""), "image/gif", "b"},
      {image("a/..", "image/gif", ""), "image/gif", "image"},
      {image("////", "image/gif", ""), "image/gif", "image"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_feedback_image(c.image);
    ASSERT_TRUE(decoded) << c.image.name << ": " << decoded.error();
    EXPECT_EQ(decoded->mime_type, c.mime) << c.image.name;
    EXPECT_EQ(decoded->file_name, c.file_name) << c.image.name;
    EXPECT_EQ(decoded->bytes, *base::base64::decode(c.image.data));
  }
}

TEST(FeedbackImages, RefusesBadDataTooLargeImagesAndUnknownTypes) {
  // The limit itself is allowed. These bytes match no signature, so the type comes from the
  // declaration and size is the one thing under test.
  const std::string at_limit(kMaxFeedbackImageBytes, 'x');
  EXPECT_TRUE(decode_feedback_image(image("big.png", "image/png", at_limit)));
  // One byte more; and a text so long that it is refused without being decoded.
  const std::string too_large = "Image 'big.png' exceeds the maximum size of 5 MB";
  EXPECT_EQ(decode_feedback_image(image("big.png", "image/png", at_limit + "x")).error(), too_large);
  // Eight million base64 characters stand for about 6,000,000 bytes, above the limit. An asterisk
  // is not a base64 symbol, so decoding would have reported an invalid symbol; the size message
  // shows that the length is checked first.
  EXPECT_EQ(decode_feedback_image(FeedbackImage{"big.png", "image/png", std::string(8'000'000, '*')}).error(),
            too_large);

  struct Case {
    FeedbackImage image;
    std::string error;
  };
  // The decoder takes padded standard base64, and its messages give the symbol as a decimal byte
  // value with a zero-based offset: the colon after "data" is 58 at offset 4. In "Zm9=" the 9
  // stands for 61, binary 111101, whose two low bits fall outside the decoded bytes and must be
  // zero; "Zm8=" would pass. In the last cases ".png" counts as a name without an extension, and
  // "a/.." is quoted as given, not shortened.
  const Case cases[] = {
      {FeedbackImage{"a.png", "image/png", "data:image/png;base64,AAAA"},
       "Failed to decode image 'a.png': Invalid symbol 58, offset 4."},
      {FeedbackImage{"a.png", "image/png", "Zm8"}, "Failed to decode image 'a.png': Invalid padding"},
      {FeedbackImage{"a.png", "image/png", "Zm9v\nYmFy"},
       "Failed to decode image 'a.png': Invalid symbol 10, offset 4."},
      {FeedbackImage{"a.png", "image/png", "Zm-_"}, "Failed to decode image 'a.png': Invalid symbol 45, offset 2."},
      {FeedbackImage{"a.png", "image/png", "Zm9vY"}, "Failed to decode image 'a.png': Invalid input length: 5"},
      {FeedbackImage{"a.png", "image/png", "Zm9="},
       "Failed to decode image 'a.png': Invalid last symbol 57, offset 2."},
      {image("photo.bmp", "application/octet-stream", "plain"),
       "Could not determine image type for 'photo.bmp'. Use jpeg, png, webp, or gif."},
      {image(".png", "text/plain", "plain"), "Could not determine image type for '.png'. Use jpeg, png, webp, or gif."},
      {image("a/..", "text/plain", "plain"), "Could not determine image type for 'a/..'. Use jpeg, png, webp, or gif."},
  };
  for (const auto& c : cases) {
    auto decoded = decode_feedback_image(c.image);
    ASSERT_FALSE(decoded) << c.image.name;
    EXPECT_EQ(decoded.error(), c.error);
  }
}

TEST(FeedbackReply, ReadsIdAndStatusStrictly) {
  auto ok = json::read_text<FeedbackResponse>(R"( {"status": "received", "extra": [1], "id": -7} )");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->id, -7);
  EXPECT_EQ(json::write_compact_lossy(to_value(*ok)), R"({"id":-7,"status":"received"})");
  EXPECT_TRUE(json::read_text<FeedbackResponse>(R"([9, "ok"])"));
  // Each text breaks one rule: no input, an id of the wrong type, a missing or repeated field,
  // trailing text, an id out of range, or a null status. The large id is 2 to the power 63, one
  // more than a signed 64-bit integer can hold.
  for (const char* text : {"", R"({"id": "7", "status": "ok"})", R"({"id": 7.5, "status": "ok"})", R"({"id": 7})",
                           R"({"id": 7, "status": "ok", "id": 8})", R"({"id": 7, "status": "ok"} x)",
                           R"({"id": 9223372036854775808, "status": "ok"})", R"({"id": 7, "status": null})"}) {
    EXPECT_FALSE(json::read_text<FeedbackResponse>(text)) << text;
  }
}

TEST(MultipartForm, FileNamesCannotEndTheirHeaderLine) {
  EXPECT_EQ(escaped_file_name(R"(a"b\c.png)"), R"(a\"b\\c.png)");
  // Line breaks are percent-encoded, because a raw CR LF would end the Content-Disposition line
  // and let the rest of the name be read as headers or as data.
  EXPECT_EQ(escaped_file_name("x\r\nContent-Type: text/html\r\n\r\n.png"),
            "x%0D%0AContent-Type: text/html%0D%0A%0D%0A.png");
  EXPECT_EQ(escaped_file_name(std::string("t\0a\tb\x1b\x7f.png", 11)), "tab.png");
  EXPECT_EQ(escaped_file_name("日本.png"), "日本.png");
}

TEST(MultipartForm, WritesPartsBetweenARandomBoundary) {
  MultipartForm form;
  form.add_text("type", "bug");
  form.add_file("images", "a\".png", "image/png", std::string("\r\n--\0x", 5));
  // Read before finish(), which takes the form as an rvalue and may consume it; the expected text
  // below needs the boundary.
  const std::string content_type = form.content_type();
  ASSERT_TRUE(content_type.starts_with("multipart/form-data; boundary="));
  const std::string boundary = content_type.substr(content_type.find('=') + 1);
  EXPECT_EQ(boundary.size(), 32u);
  // The file's data starts like a delimiter line and holds a NUL, yet is expected unchanged. A
  // fixed boundary could occur in the data; a random one of 32 characters makes this very
  // unlikely.
  EXPECT_EQ(std::move(form).finish(),
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nbug\r\n--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"images\"; filename=\"a\\\".png\"\r\n"
                "Content-Type: image/png\r\n\r\n" +
                std::string("\r\n--\0x", 5) + "\r\n--" + boundary + "--\r\n");
  EXPECT_NE(MultipartForm().content_type(), content_type);
}

}  // namespace
}  // namespace postwren::beaconry
