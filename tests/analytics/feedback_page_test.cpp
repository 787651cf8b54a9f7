// The feedback page as the scheme serves it: its query, its labels as JSON, and how
// the title and the labels are placed into the template.
#include <gtest/gtest.h>

#include "analytics/feedback_window.hpp"

namespace postwren::beaconry {
namespace {

using Json = nlohmann::ordered_json;
using Locale = FeedbackWindowLocale;
using Theme = FeedbackWindowTheme;

TEST(FeedbackQuery, TheLastPieceOfEachKeyDecidesByteForByte) {
  struct Case {
    const char* query;
    // Empty means absent or not recognised. The parser reports both the same way and does not fill
    // in a default itself.
    std::optional<Locale> locale;
    std::optional<Theme> theme;
  };
  // The last piece with a key wins even if its value is unusable: "locale=zh&locale=fr" gives no
  // locale rather than zh. Nothing is decoded, so "zh%20" and "zh+" do not match. A key without
  // "=" has an empty value, "locale==zh" has the value "=zh", and "#" ends nothing, which leaves
  // "zh#theme=dark" as one value. Empty pieces and unknown keys are skipped.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"locale=zh&theme=dark", Locale::Zh, Theme::Dark},
      {"theme=light&locale=en", Locale::En, Theme::Light},
      {"locale=ZH", std::nullopt, std::nullopt},
      {"locale=zh%20", std::nullopt, std::nullopt},
      {"locale=zh+", std::nullopt, std::nullopt},
      {"theme=Dark", std::nullopt, std::nullopt},
      {"locale=zh&locale=fr", std::nullopt, std::nullopt},
      {"locale=zh&locale=", std::nullopt, std::nullopt},
      {"theme=dark&theme", std::nullopt, std::nullopt},
      {"locale==zh", std::nullopt, std::nullopt},
      {"locale=en&locale=zh", Locale::Zh, std::nullopt},
      {"&&locale=zh&&x=1&theme=dark&", Locale::Zh, Theme::Dark},
      {"Locale=zh&theme =dark", std::nullopt, std::nullopt},
      {"locale=zh#theme=dark", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto options = parse_feedback_query(c.query);
    EXPECT_EQ(options.locale, c.locale) << c.query;
    EXPECT_EQ(options.theme, c.theme) << c.query;
  }
}

TEST(FeedbackConfig, LabelsInTheirOrderForEachLanguageAndTheme) {
  // The ordered JSON type keeps insertion order, which lets the next lines check the order of the
  // labels. Plain nlohmann::json would sort the keys.
  const Json english = feedback_window_config({});
  std::vector<std::string> keys;
  for (const auto& [key, _] : english.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"theme",
                                            "title",
                                            "typeLabel",
                                            "ratingLabel",
                                            "contactLabel",
                                            "contactPlaceholder",
                                            "contentLabel",
                                            "contentPlaceholder",
                                            "contentHint",
                                            "imagesLabel",
                                            "imagesHint",
                                            "cancel",
                                            "submit",
                                            "submitting",
                                            "success",
                                            "removeImage",
                                            "chooseFiles",
                                            "errorType",
                                            "errorContent",
                                            "errorContentLength",
                                            "errorImageCount",
                                            "errorImageSize",
                                            "errorImageType",
                                            "errorSubmit",
                                            "types"}));
  EXPECT_EQ(english["theme"], "light");
  // The "{name}" is part of the label as delivered. Single braces are not placeholders of the page
  // template.
  EXPECT_EQ(english["errorImageSize"], "Image \"{name}\" exceeds 5 MB.");
  EXPECT_EQ(english["contentPlaceholder"], "Describe your feedback\u2026");
  EXPECT_EQ(english["types"].dump(),
            R"({"bug":"Bug","suggestion":"Suggestion","complaint":"Complaint","other":"Other"})");

  const Json chinese = feedback_window_config({Locale::Zh, Theme::Dark});
  EXPECT_EQ(chinese["theme"], "dark");
  EXPECT_EQ(chinese["title"], "发送反馈");
  EXPECT_EQ(chinese["success"], "感谢您的反馈！");
  EXPECT_EQ(chinese["errorImageType"], "已跳过非图片文件：{name}");
  // Some labels are the same in both languages: this placeholder and the type "Bug".
  EXPECT_EQ(chinese["contactPlaceholder"], english["contactPlaceholder"]);
  EXPECT_EQ(chinese["types"].dump(), R"({"bug":"Bug","suggestion":"建议","complaint":"投诉","other":"其他"})");
  EXPECT_EQ(feedback_window_config({Locale::En, Theme::Dark})["title"], "Send Feedback");
  // Options without a locale still apply their theme; each field gets its default on its own.
  EXPECT_EQ(feedback_window_config({std::nullopt, Theme::Dark})["theme"], "dark");
}

// What a page of the template "<title>{{title}}</title><script>c = {{config}};</script>"
// holds between the two tags.
struct Rendered {
  std::string title;
  std::string config;
};

Rendered render(std::string_view title, const Json& config) {
  constexpr std::string_view kTemplate = "<title>{{title}}</title><script>c = {{config}};</script>";
  auto page = render_feedback_page(kTemplate, title, config);
  EXPECT_TRUE(page) << page.error();
  // The check above does not end the function, so this return keeps a failed page from being read.
  if (!page) return {};
  // Finds the first closing tag. A title placed without escaping would end the match early, and
  // the comparison in the test would then fail.
  const auto title_end = page->find("</title>");
  const auto config_start = page->find("c = ") + 4;
  // Seven is the length of "<title>", and the 4 above is that of "c = ". For the title "t" the
  // closing tag starts at 8, so 8 - 7 = 1 character is taken. Searching for the script's end from
  // the back keeps a raw closing tag inside the labels in the result, where the test can see it.
  return {page->substr(7, title_end - 7), page->substr(config_start, page->rfind(";</script>") - config_start)};
}

TEST(FeedbackPageRendering, OutsideTextNeverBecomesMarkup) {
  struct Case {
    std::string title;
    std::string title_html;
  };
  // The characters <, >, &, " and ' become entities. The title "{{config}}" stays as text, which
  // shows that inserted text is not searched for placeholders again.
  const Case titles[] = {
      {"Send Feedback", "Send Feedback"},
      {"发送反馈", "发送反馈"},
      {"</title><script>alert(1)</script>", "&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"Tom & \"Jerry\" 'n'", "Tom &amp; &quot;Jerry&quot; &apos;n&apos;"},
      {"{{config}}", "{{config}}"},
  };
  for (const auto& c : titles) EXPECT_EQ(render(c.title, Json::object()).title, c.title_html) << c.title;

  const Json config = {{"a", "</script><script>alert(1)</script>"},
                       {"b", "<!-- & -->"},
                       {"c", "line\u2028para\u2029end"},
                       {"d", "{{title}} \"quoted\" back\\slash 中文"}};
  const std::string json = render("t", config).config;
  EXPECT_EQ(
      json,
      R"({"a":"\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e","b":"\u003c!-- \u0026 --\u003e",)"
      R"("c":"line\u2028para\u2029end","d":"{{title}} \"quoted\" back\\slash 中文"})");
  // The script reads back exactly the labels.
  EXPECT_EQ(Json::parse(json), config);
}

TEST(FeedbackPageRendering, EveryPlaceholderIsFilledOnce) {
  // Only the exact text is a placeholder: the spaced form and the unfinished "{{" are copied. In
  // "{{{title}}}" the inner pair is filled and one brace remains on each side. A placeholder that
  // occurs twice is filled twice.
  auto page = render_feedback_page("{{title}}|{{{title}}}|{{config}}{{config}}|{{ title }}|{{", "T", Json{{"k", 1}});
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, R"(T|{T}|{"k":1}{"k":1}|{{ title }}|{{)");
}

TEST(FeedbackPageRendering, LabelsThatAreNotUtf8FailAsTheConfig) {
  // The byte 0xFF cannot occur in UTF-8, so the labels cannot be written as JSON. The failure must
  // come back as an error value, not as an exception.
  auto page = render_feedback_page("{{config}}", "T", Json{{"k", std::string("\xFF")}});
  ASSERT_FALSE(page);
  EXPECT_TRUE(page.error().starts_with("failed to serialize feedback config: ")) << page.error();
}

TEST(FeedbackPage, EveryUrlOfTheSchemeGetsThePageOfItsQuery) {
  struct Case {
    const char* url;
    FeedbackWindowOptions options;
    const char* title;
  };
  // Host and path do not matter, so even favicon.ico gets the page. The query starts at the first
  // "?": for "a/b?c?locale=zh" it is "c?locale=zh", whose key is "c?locale", so the defaults
  // apply.
  const Case cases[] = {
      {"beaconry-feedback://localhost/", {}, "Send Feedback"},
      {"beaconry-feedback://localhost/?locale=en&theme=light", {Locale::En, Theme::Light}, "Send Feedback"},
      {"beaconry-feedback://localhost/?locale=zh&theme=dark", {Locale::Zh, Theme::Dark}, "发送反馈"},
      {"beaconry-feedback://localhost/favicon.ico?theme=dark", {std::nullopt, Theme::Dark}, "Send Feedback"},
      {"beaconry-feedback://elsewhere/a/b?c?locale=zh", {}, "Send Feedback"},
      {"beaconry-feedback://localhost/?theme=Dark&locale=ZH", {}, "Send Feedback"},
  };
  for (const auto& c : cases) {
    const auto response = serve_feedback_page(c.url);
    EXPECT_EQ(response.status, 200) << c.url;
    EXPECT_EQ(response.mime_type, "text/html; charset=utf-8") << c.url;
    EXPECT_EQ(response.body, build_feedback_html(c.options).value()) << c.url;
    // The comparison above would also hold if both sides used the wrong language, so the title is
    // checked against a fixed text.
    EXPECT_NE(response.body.find(std::string("<title>") + c.title + "</title>"), std::string::npos) << c.url;
  }
}

TEST(FeedbackPage, ThePageCarriesItsLabelsAndNoPlaceholder) {
  const std::string page = build_feedback_html({Locale::Zh, Theme::Dark}).value();
  // The document's language stays English in both languages.
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("<title>发送反馈</title>"), std::string::npos);
  const std::string assignment = "window.__FEEDBACK_CONFIG__ = ";
  const auto start = page.find(assignment);
  // Stops the test here if the assignment is missing; the offsets below would otherwise be
  // computed from npos.
  ASSERT_NE(start, std::string::npos);
  const auto json_start = start + assignment.size();
  const auto json_end = page.find(";</script>", json_start);
  EXPECT_EQ(Json::parse(page.substr(json_start, json_end - json_start)),
            feedback_window_config({Locale::Zh, Theme::Dark}));
  // Neither placeholder may remain anywhere in the real template, which the small templates in the
  // tests above cannot show.
  EXPECT_EQ(page.find("{{title}}"), std::string::npos);
  EXPECT_EQ(page.find("{{config}}"), std::string::npos);
}

}  // namespace
}  // namespace postwren::beaconry
