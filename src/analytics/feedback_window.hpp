// The feedback window: a window of its own, labelled "feedback-window", that shows
// the feedback page of the scheme "beaconry-feedback" in English or Chinese and in a
// light or dark theme, and the page itself: one self-contained document (markup, style
// and script) built for every request from its template and the labels of the
// language.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/record_reader.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/types.hpp"

namespace postwren::beaconry {

enum class FeedbackWindowLocale { En, Zh };
enum class FeedbackWindowTheme { Light, Dark };

struct FeedbackWindowOptions {
  std::optional<FeedbackWindowLocale> locale;
  std::optional<FeedbackWindowTheme> theme;
};

inline constexpr std::string_view kFeedbackWindowLabel = "feedback-window";
inline constexpr std::string_view kFeedbackScheme = "beaconry-feedback";

// "beaconry-feedback://localhost/?locale=en&theme=light"; absent values are English
// and light.
std::string feedback_page_url(const std::optional<FeedbackWindowOptions>& options);

// Focuses the feedback window when it is open (its language and theme stay as they
// are); otherwise creates it, 520 by 640, neither resizable nor maximizable, centred.
// The look-up and the creation are one step on the main thread (a call from another
// thread waits for it there), so opens that overlap find the window the first made.
std::expected<void, std::string> open_feedback_window(platform::shell::AppHandle app,
                                                      std::optional<FeedbackWindowOptions> options);

// The page's language and theme from the query of its URL ("locale=zh&theme=dark"):
// pieces split at "&", key and value at the first "="; "locale" takes "en" or "zh",
// "theme" "light" or "dark", byte for byte, and any other value of theirs clears them;
// the last piece of a key decides and other keys are ignored.
FeedbackWindowOptions parse_feedback_query(std::string_view query);

// The labels the page shows, in the language of `options`, with its theme: a JSON
// object of "theme", "title" ... "errorSubmit" and "types", in that order.
platform::shell::Value feedback_window_config(const FeedbackWindowOptions& options);

// `page_template` with every "{{title}}" replaced by `title` as HTML text and every
// "{{config}}" by `config` as compact JSON that stays inside its script element (<, >,
// &, U+2028 and U+2029 written as JSON unicode escapes). One pass: a placeholder that a value
// holds stays as it is. Fails when a text of `config` is not UTF-8.
std::expected<std::string, std::string> render_feedback_page(std::string_view page_template, std::string_view title,
                                                             const platform::shell::Value& config);

// The whole page in the language and theme of `options`.
std::expected<std::string, std::string> build_feedback_html(const FeedbackWindowOptions& options);

// Answers every URL of the scheme with the page for its query (the text after the
// first "?"), whatever its host and path: status 200, HTML in UTF-8, or an error
// document when the page cannot be built. Keeps no state; any thread may call it.
platform::shell::SchemeResponse serve_feedback_page(const std::string& url);

}  // namespace postwren::beaconry

namespace postwren::base::json {

template <>
struct Reader<beaconry::FeedbackWindowLocale> {
  static Result<beaconry::FeedbackWindowLocale> read(const Node& node);
};
template <>
struct Reader<beaconry::FeedbackWindowTheme> {
  static Result<beaconry::FeedbackWindowTheme> read(const Node& node);
};
template <>
struct Reader<beaconry::FeedbackWindowOptions> {
  static Result<beaconry::FeedbackWindowOptions> read(const Node& node);
};

}  // namespace postwren::base::json
