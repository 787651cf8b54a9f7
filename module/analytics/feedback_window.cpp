/*
 * Opens the one feedback window, or focuses it when it is already there, and builds the address
 * its page is loaded from. The enum tables hold the JSON names of locale and theme: the Readers at
 * the end parse input through them and the URL builder writes the same names into the query, so
 * the two cannot drift apart. Absent values are filled in only when the address and title are
 * made.
 */
#include "analytics/feedback_window.hpp"

namespace postwren::beaconry {

namespace json = base::json;
namespace shell = platform::shell;

namespace {

const json::Enum<FeedbackWindowLocale>& locale_enum() {
  static const json::Enum<FeedbackWindowLocale> e(
      "FeedbackWindowLocale", {{"en", FeedbackWindowLocale::En}, {"zh", FeedbackWindowLocale::Zh}});
  return e;
}

const json::Enum<FeedbackWindowTheme>& theme_enum() {
  static const json::Enum<FeedbackWindowTheme> e(
      "FeedbackWindowTheme", {{"light", FeedbackWindowTheme::Light}, {"dark", FeedbackWindowTheme::Dark}});
  return e;
}

// Both members are optional, so an object with neither still reads; the defaults come later from
// locale_of and theme_of.
const json::Record<FeedbackWindowOptions>& options_record() {
  static const auto record = json::Record<FeedbackWindowOptions>("FeedbackWindowOptions")
                                 .optional("locale", &FeedbackWindowOptions::locale)
                                 .optional("theme", &FeedbackWindowOptions::theme);
  return record;
}

// Two things can be absent, the options as a whole or just their locale, and both end in English.
FeedbackWindowLocale locale_of(const std::optional<FeedbackWindowOptions>& options) {
  return options ? options->locale.value_or(FeedbackWindowLocale::En) : FeedbackWindowLocale::En;
}

FeedbackWindowTheme theme_of(const std::optional<FeedbackWindowOptions>& options) {
  return options ? options->theme.value_or(FeedbackWindowTheme::Light) : FeedbackWindowTheme::Light;
}

}  // namespace

// The names come from the fixed tables and hold only lower-case letters, so the query needs no
// escaping. A dark theme without a locale gives "?locale=en&theme=dark".
std::string feedback_page_url(const std::optional<FeedbackWindowOptions>& options) {
  return std::string(kFeedbackScheme) + "://localhost/?locale=" + locale_enum().name_of(locale_of(options)) +
         "&theme=" + theme_enum().name_of(theme_of(options));
}

std::expected<void, std::string> open_feedback_window(shell::AppHandle app,
                                                      std::optional<FeedbackWindowOptions> options) {
  // The label identifies the window, so a second call finds the first one and returns before the
  // new options are looked at.
  if (auto open = app.get_window(kFeedbackWindowLabel)) {
    if (auto focused = open->set_focus(); !focused) return std::unexpected(focused.error().message);
    return {};
  }
  shell::WindowConfig window;
  window.label = std::string(kFeedbackWindowLabel);
  // The page comes from the facility's own scheme, not from the front end's files.
  window.url = feedback_page_url(options);
  window.title = locale_of(options) == FeedbackWindowLocale::Zh ? "发送反馈" : "Send Feedback";
  window.width = 520;
  window.height = 640;
  window.resizable = false;
  window.maximizable = false;
  window.center = true;
  if (auto created = app.create_window(window); !created) {
    return std::unexpected("failed to build feedback window: " + created.error().message);
  }
  return {};
}

}  // namespace postwren::beaconry

namespace postwren::base::json {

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
