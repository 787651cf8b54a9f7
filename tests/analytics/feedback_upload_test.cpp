// Feedback reports uploaded to a loopback analytics service as multipart forms.
#include <gtest/gtest.h>

#include "analytics/client.hpp"
#include "analytics_fixture.hpp"
#include "base/base64.hpp"
#include "test_support/hang_guard.hpp"

namespace postwren::beaconry {
namespace {

using nlohmann::json;

// The NUL, the CR LF with two dashes and the byte 0xFF would be damaged by code that treated the
// data as a C string, as lines or as UTF-8.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\r\n--\xFF binary", 14);
const std::string kGif = "GIF89a\r\n\0 gif bytes";

FeedbackImage image(std::string name, std::string type, const std::string& bytes) {
  return FeedbackImage{std::move(name), std::move(type), base::base64::encode(bytes)};
}

class FeedbackUploadTest : public AnalyticsTest {
 protected:
  std::vector<json> forms() {
    std::vector<json> out;
    for (const auto& r : service().requests_to(AnalyticsPeer::kFeedbackPath)) out.push_back(r["form"]);
    return out;
  }
  static std::vector<std::string> names(const json& form) {
    std::vector<std::string> out;
    for (const auto& part : form) out.push_back(part["name"]);
    return out;
  }
};

TEST_F(FeedbackUploadTest, AReportWithImagesArrivesAsOneFormWithItsBytesIntact) {
  service().script(AnalyticsPeer::kFeedbackPath,
                   {Answer{.status = 201, .body = R"({"status":"new","extra":1,"id":42})"}});
  // The spaces around the content and the empty contact must survive, while osName gives way to
  // the system's own value. The first image is PNG data declared as JPEG, under a name with a
  // directory that is cut off.
  FeedbackPayload payload{
      "bug",
      "  it broke  ",
      "",
      3,
      Value{{"page", "/editor"}, {"osName", "spoofed"}},
      std::vector<FeedbackImage>{image("shots/one.png", "image/jpeg", kPng), image("two.gif", "image/gif", kGif),
                                 image("three", "image/png", "no signature")}};
  auto response = client(config())->submit_feedback(payload);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->id, 42);
  EXPECT_EQ(response->status, "new");

  const auto requests = service().requests_to(AnalyticsPeer::kFeedbackPath);
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(test_peers::header_of(r, "App-Key"), kTestKey);
  EXPECT_EQ(test_peers::header_of(r, "User-Agent"), "Debian GNU/Linux/12.0.0 WebKit/2.40.5 de-DE");
  EXPECT_TRUE(test_peers::header_of(r, "Content-Type")->starts_with("multipart/form-data; boundary="));
  EXPECT_EQ(test_peers::header_of(r, "Content-Length"), std::to_string(r["body"].get<std::string>().size()));

  const json& form = r["form"];
  // Each image is a part of its own under the repeated name "images", in the payload's order,
  // after the text fields.
  EXPECT_EQ(names(form), (std::vector<std::string>{"type", "content", "contact", "rating", "context", "images",
                                                   "images", "images"}));
  EXPECT_EQ(form[0]["data"], "bug");
  EXPECT_EQ(form[1]["data"], "  it broke  ");
  EXPECT_EQ(form[2]["data"], "");
  EXPECT_EQ(form[3]["data"], "3");
  // The context is one object with sorted keys, in which the report's page is added to the system
  // properties and its osName is discarded.
  EXPECT_EQ(
      form[4]["data"],
      R"({"appVersion":"1.2.3","engineName":"WebKit","engineVersion":"2.40.5","isDebug":false,"locale":"de-DE",)"
      R"("osName":"Debian GNU/Linux","osVersion":"12.0.0","page":"/editor","sdkVersion":"postwren-plugin-beaconry@1.0.0"})");
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(form[i]["filename"].is_null());
    EXPECT_TRUE(form[i]["content_type"].is_null());
  }
  const std::vector<std::tuple<std::string, std::string, std::string>> images = {
      {"one.png", "image/png", kPng}, {"two.gif", "image/gif", kGif}, {"three", "image/png", "no signature"}};
  for (std::size_t i = 0; i < images.size(); ++i) {
    const json& part = form[5 + i];
    EXPECT_EQ(part["filename"], std::get<0>(images[i]));
    EXPECT_EQ(part["content_type"], std::get<1>(images[i]));
    EXPECT_EQ(part["data"], std::get<2>(images[i]));
  }
}

TEST_F(FeedbackUploadTest, OnlyTheGivenFieldsBecomeParts) {
  // No answers are queued, so the last argument serves both requests below.
  service().script(AnalyticsPeer::kFeedbackPath, {}, Answer{.body = R"({"id":1,"status":"ok"})"});
  auto c = client(config());
  ASSERT_TRUE(c->submit_feedback(FeedbackPayload{"other", "text"}));
  FeedbackPayload empty_images{"other", "text"};
  // An engaged optional with no images must give the same form as an absent one. The context part
  // is there in both cases, as the system properties are sent even when the report has no context.
  empty_images.images.emplace();
  ASSERT_TRUE(c->submit_feedback(empty_images));
  for (const auto& form : forms()) EXPECT_EQ(names(form), (std::vector<std::string>{"type", "content", "context"}));
}

TEST_F(FeedbackUploadTest, HostileFileNamesStayInsideTheirHeader) {
  service().script(AnalyticsPeer::kFeedbackPath, {}, Answer{.body = R"({"id":1,"status":"ok"})"});
  FeedbackPayload payload{"bug", "text"};
  payload.images = {image(R"(dir/say "hi" \ there.png)", "image/png", kPng),
                    image("x\r\nX-Injected: 1\r\n\r\n<b>.png", "image/png", kPng),
                    image(std::string("tab\tnul\0.png", 12), "image/png", kPng)};
  ASSERT_TRUE(client(config())->submit_feedback(payload));
  const json form = forms().at(0);
  // Type, content, context and three images make six parts, which puts the images at indexes 3 to
  // 5.
  ASSERT_EQ(form.size(), 6u);
  // The quotes and the backslash are escaped on the wire and come back plain once the service has
  // parsed the header. The percent-encoded line breaks in the next name stay encoded, as the
  // parsing does not undo them.
  EXPECT_EQ(form[3]["filename"], R"(say "hi" \ there.png)");
  EXPECT_EQ(form[4]["filename"], "x%0D%0AX-Injected: 1%0D%0A%0D%0A<b>.png");
  EXPECT_EQ(form[5]["filename"], "tabnul.png");
  for (int i = 3; i < 6; ++i) {
    // Content-Disposition and Content-Type are the two lines; a third would mean that a file name
    // had broken out of its header.
    EXPECT_EQ(form[i]["header_lines"].size(), 2u) << form[i]["header_lines"].dump();
    EXPECT_EQ(form[i]["content_type"], "image/png");
    EXPECT_EQ(form[i]["data"], kPng);
  }
}

TEST_F(FeedbackUploadTest, RefusedReportsMakeNoRequest) {
  FeedbackPayload bad_second_image{"bug", "text"};
  // The first image is good, so this case shows that no request is begun until the images have
  // been decoded. In the second, the space after "not" is byte 32 at offset 3.
  bad_second_image.images = {image("a.png", "image/png", kPng), FeedbackImage{"b.png", "image/png", "not base64!"}};
  struct Case {
    FeedbackPayload payload;
    std::string error;
  };
  const Case cases[] = {
      {FeedbackPayload{"Bug", "text"},
       "Invalid feedback type 'Bug'. Allowed values: bug, suggestion, complaint, other"},
      {FeedbackPayload{"bug", ""}, "Content must be between 1 and 5000 characters"},
      {bad_second_image, "Failed to decode image 'b.png': Invalid symbol 32, offset 3."},
  };
  auto c = client(config());
  for (const auto& k : cases) EXPECT_EQ(c->submit_feedback(k.payload).error(), k.error);
  // Disabled: refused before any check.
  EXPECT_EQ(client(Config::disabled())->submit_feedback(FeedbackPayload{"Bug", ""}).error(),
            "Beaconry client is disabled");
  EXPECT_TRUE(service().requests().empty());
}

TEST_F(FeedbackUploadTest, TheServicesAnswerBecomesTheResultOrOneSentence) {
  // The redirect case points here. The client must report the 307 as a failure and not send the
  // report on, so this service is expected to stay without requests.
  auto& elsewhere = another_service();
  const std::string parse_error = "Failed to parse feedback response: error decoding response body";
  struct Case {
    Answer answer;
    std::string error;
  };
  // A success status with an unusable body gives one fixed sentence, whatever the cause. Other
  // statuses quote the body: the byte 0xFF, not valid UTF-8, becomes U+FFFD, and 70 KiB is too
  // much to quote, so "Unknown error" takes its place. An unregistered status such as 499 gets a
  // placeholder for its reason.
  const Case cases[] = {
      {Answer{.body = ""}, parse_error},
      {Answer{.body = R"({"id":"7","status":"ok"})"}, parse_error},
      {Answer{.body = R"({"id":7.5,"status":"ok"})"}, parse_error},
      {Answer{.body = R"({"id":7})"}, parse_error},
      {Answer{.body = R"({"id":7,"status":"ok","id":8})"}, parse_error},
      {Answer{.status = 404, .body = "no such endpoint"},
       "Feedback submission failed (404 Not Found): no such endpoint"},
      {Answer{.status = 499, .body = "odd"}, "Feedback submission failed (499 <unknown status code>): odd"},
      {Answer{.status = 500, .body = "bad \xFF byte"},
       "Feedback submission failed (500 Internal Server Error): bad \uFFFD byte"},
      {Answer{.status = 502, .body = std::string(70 * 1024, 'x')},
       "Feedback submission failed (502 Bad Gateway): Unknown error"},
      {Answer{.redirect = elsewhere.base_url() + AnalyticsPeer::kFeedbackPath},
       "Feedback submission failed (307 Temporary Redirect): "},
  };
  auto c = client(config());
  for (const auto& k : cases) {
    service().script(AnalyticsPeer::kFeedbackPath, {k.answer});
    auto response = c->submit_feedback(FeedbackPayload{"bug", "text"});
    ASSERT_FALSE(response) << k.error;
    EXPECT_EQ(response.error(), k.error);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  // JSON allows leading whitespace, so this body would parse if it were read whole; the failure
  // comes from its size alone.
  service().script(AnalyticsPeer::kFeedbackPath,
                   {Answer{.body = std::string(70 * 1024, ' ') + R"({"id":1,"status":"ok"})"}});
  EXPECT_TRUE(c->submit_feedback(FeedbackPayload{"bug", "text"})
                  .error()
                  .starts_with("Failed to parse feedback response: response body is larger than"));
}

TEST_F(FeedbackUploadTest, NoAnswerWithinTheLimitsIsAFailureToSubmit) {
  auto down = client(config_for(closed_address()));
  EXPECT_TRUE(down->submit_feedback(FeedbackPayload{"bug", "text"}).error().starts_with("Failed to submit feedback: "));

  // Ended by its cap: the transfer's own limits (kNever) would say it stalled.
  Limits limits = patient_limits();
  limits.feedback_timeout = 300ms;
  service().script(AnalyticsPeer::kFeedbackPath, {Answer{.hang = true}});
  // The service never answers. The guard keeps the test itself from waiting without end if the 300
  // ms cap did not work.
  auto hung = test_support::without_hanging(
      [&] {
        return client(config(limits))->submit_feedback(FeedbackPayload{"bug", "text"});
      },
      "the hung upload");
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().starts_with("Failed to submit feedback: ")) << hung.error();
  // The prefix is shared with the failed connection above; these words tell that the time limit
  // ended the transfer.
  EXPECT_NE(hung.error().find("timed out"), std::string::npos) << hung.error();
}

}  // namespace
}  // namespace postwren::beaconry
