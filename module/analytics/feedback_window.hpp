// The feedback window: a window of its own, labelled "feedback-window", that shows
// the feedback page of the scheme "beaconry-feedback" in English or Chinese and in a
// light or dark theme. The page and the scheme's handler belong with the page.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/read.hpp"
#include "platform/shell/app.hpp"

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
// Runs on the main thread, where windows are made.
std::expected<void, std::string> open_feedback_window(platform::shell::AppHandle app,
                                                      std::optional<FeedbackWindowOptions> options);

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
