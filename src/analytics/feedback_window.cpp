/*
 * Opens the feedback window and produces the page it shows. The two halves meet in the page URL:
 * the window is created with a URL whose query holds the locale and theme, and the scheme's answer
 * parses that query back, picks the labels and fills the template. Window work runs on the main
 * thread, and a call from another thread blocks until it is done. Page building takes all its
 * input from its arguments and constant tables, so requests share no changing state.
 */
#include "analytics/feedback_window.hpp"

#include <future>

#include "analytics/feedback_page.hpp"
#include "base/json/text_writer.hpp"
#include "base/markup.hpp"

namespace postwren::beaconry {

namespace json = base::json;
namespace shell = platform::shell;

namespace {

// These names serve twice: they are the values written into the page URL and the ones the JSON
// reader below uses. parse_feedback_query compares against its own literals, so a new locale or a
// changed spelling has to be entered there too. The table is a function-local static, built on the
// first call.
const json::Enum<FeedbackWindowLocale>& locale_enum() {
  static const json::Enum<FeedbackWindowLocale> e("FeedbackWindowLocale",
                                                  {{"en", FeedbackWindowLocale::En}, {"zh", FeedbackWindowLocale::Zh}});
  return e;
}

const json::Enum<FeedbackWindowTheme>& theme_enum() {
  static const json::Enum<FeedbackWindowTheme> e(
      "FeedbackWindowTheme", {{"light", FeedbackWindowTheme::Light}, {"dark", FeedbackWindowTheme::Dark}});
  return e;
}

const json::Record<FeedbackWindowOptions>& options_record() {
  static const auto record = json::Record<FeedbackWindowOptions>("FeedbackWindowOptions")
                                 .optional("locale", &FeedbackWindowOptions::locale)
                                 .optional("theme", &FeedbackWindowOptions::theme);
  return record;
}

// English is the answer both when there are no options at all and when the options leave the
// locale empty. The window title, the URL and the labels all take the default from here, so they
// agree.
FeedbackWindowLocale locale_of(const std::optional<FeedbackWindowOptions>& options) {
  return options ? options->locale.value_or(FeedbackWindowLocale::En) : FeedbackWindowLocale::En;
}

FeedbackWindowTheme theme_of(const std::optional<FeedbackWindowOptions>& options) {
  return options ? options->theme.value_or(FeedbackWindowTheme::Light) : FeedbackWindowTheme::Light;
}

// Names the native window and fills the template's title placeholder. The "title" entry of kLabels
// repeats both texts, so a change here belongs there as well.
const char* window_title(FeedbackWindowLocale locale) {
  return locale == FeedbackWindowLocale::Zh ? "发送反馈" : "Send Feedback";
}

// The window's look-up and creation, on the main thread.
std::expected<void, std::string> focus_or_create(const shell::AppHandle& app,
                                                 const std::optional<FeedbackWindowOptions>& options) {
  if (auto open = app.get_window(kFeedbackWindowLabel)) {
    // A failed focus is reported and no second window is made, since one with this label already
    // exists.
    if (auto focused = open->set_focus(); !focused) return std::unexpected(focused.error().message());
    return {};
  }
  shell::WindowConfig window;
  window.label = std::string(kFeedbackWindowLabel);
  // The page comes from the facility's own scheme, not from the front end's files.
  window.url = feedback_page_url(options);
  window.title = window_title(locale_of(options));
  window.width = 520;
  window.height = 640;
  window.resizable = false;
  window.maximizable = false;
  window.center = true;
  // A form of its own: the editor's menus have nothing to do in it.
  window.menu_bar = false;
  if (auto created = app.create_window(window); !created) {
    return std::unexpected("failed to build feedback window: " + created.error().message());
  }
  return {};
}

// One label of the page in both languages.
struct Label {
  // Becomes the property name in the page's config object, so the page's script depends on its
  // exact spelling.
  const char* key;
  const char* en;
  const char* zh;
};

// Single-brace markers such as {name} and {message} pass through the C++ side unchanged, because
// the template filling matches double braces and does not look inside inserted values. The limits
// are plain wording repeated in hints and errors: 5,000 stands in contentHint and
// errorContentLength, in both languages. The keys "theme" and "types" are taken by
// feedback_window_config and must not be used for a label.
constexpr Label kLabels[] = {
    {"title", "Send Feedback", "发送反馈"},
    {"typeLabel", "Type", "类型"},
    {"ratingLabel", "Rating", "评分"},
    {"contactLabel", "Contact (optional)", "联系方式（可选）"},
    {"contactPlaceholder", "name@example.com", "name@example.com"},
    {"contentLabel", "Content", "内容"},
    {"contentPlaceholder", "Describe your feedback…", "请描述您的反馈…"},
    {"contentHint", "Up to 5,000 characters.", "最多 5,000 个字符。"},
    {"imagesLabel", "Screenshots (optional)", "截图（可选）"},
    {"imagesHint", "Up to 5 images, 5 MB each (JPEG, PNG, WebP, GIF).",
     "最多 5 张图片，每张 5 MB（JPEG、PNG、WebP、GIF）。"},
    {"cancel", "Cancel", "取消"},
    {"submit", "Submit", "提交"},
    {"submitting", "Submitting…", "提交中…"},
    {"success", "Thank you! Your feedback has been submitted.", "感谢您的反馈！"},
    {"removeImage", "Remove image", "删除图片"},
    {"chooseFiles", "Choose Files", "选择文件"},
    {"errorType", "Please select a feedback type.", "请选择反馈类型。"},
    {"errorContent", "Please enter feedback content.", "请输入反馈内容。"},
    {"errorContentLength", "Content must not exceed 5,000 characters.", "内容不能超过 5,000 个字符。"},
    {"errorImageCount", "Please select at most 5 images.", "最多选择 5 张图片。"},
    {"errorImageSize", "Image \"{name}\" exceeds 5 MB.", "图片 \"{name}\" 超过 5 MB。"},
    {"errorImageType", "Skipped non-image files: {name}", "已跳过非图片文件：{name}"},
    {"errorSubmit", "Failed to submit: {message}", "提交失败：{message}"},
};

// The display names of the feedback types, keyed by the type the page sends.
constexpr Label kTypeNames[] = {
    {"bug", "Bug", "Bug"},
    {"suggestion", "Suggestion", "建议"},
    {"complaint", "Complaint", "投诉"},
    {"other", "Other", "其他"},
};

// JSON text that can stand inside a script element: no "</script>" or "<!--" can
// form, and the two line separators that ended string literals in older scripts are
// escaped. All five occur only inside strings, where the escapes mean the same.
std::string script_safe(std::string_view json) {
  constexpr std::string_view kLineSeparator = "\u2028";
  constexpr std::string_view kParagraphSeparator = "\u2029";
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (json.substr(i).starts_with(kLineSeparator)) {
      out += "\\u2028";
      // A separator takes several bytes in UTF-8. This skips all but the last, and the loop's own
      // increment takes that one.
      i += kLineSeparator.size() - 1;
    } else if (json.substr(i).starts_with(kParagraphSeparator)) {
      out += "\\u2029";
      i += kParagraphSeparator.size() - 1;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string feedback_page_url(const std::optional<FeedbackWindowOptions>& options) {
  return std::string(kFeedbackScheme) + "://localhost/?locale=" + locale_enum().name_of(locale_of(options)) +
         "&theme=" + theme_enum().name_of(theme_of(options));
}

std::expected<void, std::string> open_feedback_window(shell::AppHandle app,
                                                      std::optional<FeedbackWindowOptions> options) {
  // On the main thread the work has to run directly: waiting there for a task queued to the same
  // thread would block it for good.
  if (app.is_main_thread()) return focus_or_create(app, options);
  // std::promise can be moved but not copied. Holding it through a shared_ptr keeps the closure
  // below copyable and lets it own its share of the promise.
  auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto result = done->get_future();
  app.run_on_main_thread([app, options, done] { done->set_value(focus_or_create(app, options)); });
  try {
    return result.get();
  } catch (const std::future_error&) {
    // The loop ended without running the task.
    return std::unexpected(std::string("failed to build feedback window: the application has ended"));
  }
}

FeedbackWindowOptions parse_feedback_query(std::string_view query) {
  FeedbackWindowOptions options;
  while (true) {
    const auto amp = query.find('&');
    // When no "&" is left, amp is npos and substr takes the whole remainder as the last piece. An
    // empty query, or the empty piece after a trailing "&", gives an empty key that matches
    // nothing.
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    const std::string_view key = piece.substr(0, eq);
    // A key without "=" has no value, which equals none of the accepted words and so clears the
    // option. Nothing is percent-decoded: in "locale=zh&locale=z%68" the second piece clears the
    // Zh set by the first, and the page falls back to English.
    const std::optional<std::string_view> value =
        eq == std::string_view::npos ? std::nullopt : std::optional(piece.substr(eq + 1));
    if (key == "locale") {
      options.locale = value == "zh"   ? std::optional(FeedbackWindowLocale::Zh)
                       : value == "en" ? std::optional(FeedbackWindowLocale::En)
                                       : std::nullopt;
    } else if (key == "theme") {
      options.theme = value == "light"  ? std::optional(FeedbackWindowTheme::Light)
                      : value == "dark" ? std::optional(FeedbackWindowTheme::Dark)
                                        : std::nullopt;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return options;
}

shell::Value feedback_window_config(const FeedbackWindowOptions& options) {
  const bool zh = locale_of(options) == FeedbackWindowLocale::Zh;
  shell::Value config = shell::Value::object();
  config["theme"] = theme_enum().name_of(theme_of(options));
  // Both languages sit in each table row, so the choice is made once per label and a page carries
  // the texts of a single language.
  for (const auto& label : kLabels) config[label.key] = zh ? label.zh : label.en;
  shell::Value types = shell::Value::object();
  for (const auto& type : kTypeNames) types[type.key] = zh ? type.zh : type.en;
  config["types"] = std::move(types);
  return config;
}

std::expected<std::string, std::string> render_feedback_page(std::string_view page_template, std::string_view title,
                                                             const shell::Value& config) {
  auto json = base::json::write_compact(config);
  if (!json) return std::unexpected("failed to serialize feedback config: " + json.error().message());
  // Title and config need different escaping because they land in different places: the title is
  // HTML text, while the config is script content, where HTML entities would not be decoded.
  const std::string title_text = base::markup::escape(title);
  const std::string config_text = script_safe(*json);
  constexpr std::string_view kTitle = "{{title}}";
  constexpr std::string_view kConfig = "{{config}}";
  std::string page;
  page.reserve(page_template.size() + config_text.size());
  std::string_view rest = page_template;
  while (true) {
    const auto open = rest.find("{{");
    if (open == std::string_view::npos) break;
    page.append(rest.substr(0, open));
    rest.remove_prefix(open);
    if (rest.starts_with(kTitle)) {
      page += title_text;
      rest.remove_prefix(kTitle.size());
    } else if (rest.starts_with(kConfig)) {
      page += config_text;
      rest.remove_prefix(kConfig.size());
    } else {
      // Moves on by one brace, not two, so that a placeholder right after a stray brace is still
      // found. With the title "A", "{{{title}}" first emits "{", then matches "{{title}}" and
      // gives "{A".
      page += rest.front();
      rest.remove_prefix(1);
    }
  }
  page.append(rest);
  return page;
}

std::expected<std::string, std::string> build_feedback_html(const FeedbackWindowOptions& options) {
  return render_feedback_page(kFeedbackPageTemplate, window_title(locale_of(options)), feedback_window_config(options));
}

shell::SchemeResponse serve_feedback_page(const std::string& url) {
  const auto question = url.find('?');
  // The string is turned into a view before substr: url.substr would make a temporary string and
  // leave query pointing at freed text. A URL without "?" gives an empty query and therefore the
  // default page.
  const std::string_view query =
      question == std::string::npos ? std::string_view() : std::string_view(url).substr(question + 1);
  auto page = build_feedback_html(parse_feedback_query(query));
  return shell::SchemeResponse{200, "text/html; charset=utf-8",
                               page ? std::move(*page) : "<html><body>Error: " + page.error() + "</body></html>"};
}

}  // namespace postwren::beaconry

namespace postwren::base::json {

// These definitions have to stay in this source file, because the tables they call are in its
// unnamed namespace and cannot be reached from elsewhere.
Result<beaconry::FeedbackWindowLocale> Reader<beaconry::FeedbackWindowLocale>::read(const Node& node) {
  return beaconry::locale_enum().read(node);
}
Result<beaconry::FeedbackWindowTheme> Reader<beaconry::FeedbackWindowTheme>::read(const Node& node) {
  return beaconry::theme_enum().read(node);
}
Result<beaconry::FeedbackWindowOptions> Reader<beaconry::FeedbackWindowOptions>::read(const Node& node) {
  return beaconry::options_record().read(node);
}

}  // namespace postwren::base::json
