/*
 * Answers the front end's questions about the user's browser by passing them to the extension
 * bridge in the application state. The status commands check the session first and ask for pages
 * when there is one. The three opening commands share a single request for an active tab, and
 * extraction turns the page's text id into a number before the bridge sees it. No browser state is
 * kept between calls.
 */
#include "commands/extension_tabs.hpp"

#include <charconv>

#include "base/json/form.hpp"
#include "commands/state.hpp"

namespace postwren::commands::extension_tabs {

namespace manager = postwren::bridge::manager;

namespace {

PageOutcome open_active_tab(commands::AppState& state, std::string url) {
  return state.bridge->open_tab(std::move(url), true);
}

}  // namespace

base::json::Value to_value(const ChromeStatus& status) {
  using S = ChromeStatus;
  static const base::json::Form<S> form = std::move(base::json::Form<S>("ChromeStatus")
                                                        .required("connected", &S::connected)
                                                        .required("pages", &S::pages)
                                                        .optional("profileDir", &S::profile_dir)
                                                        .required("headless", &S::headless));
  return form.write(status);
}

ChromeStatus chrome_status_of(const manager::ExtensionBridgeHandle& bridge) {
  ChromeStatus status;
  // A session that ends after this check still gives connected with an empty page list, since the
  // flag is set before the pages are asked for.
  if (!bridge->status().connected) return status;
  status.connected = true;
  // A failed or unanswered page list is no failure of the status: no pages.
  if (auto pages = bridge->list_pages()) status.pages = std::move(*pages);
  return status;
}

std::expected<std::int64_t, std::string> parse_tab_id(std::string_view target_id) {
  auto invalid = [&] { return std::unexpected("invalid tab id: " + std::string(target_id)); };
  std::string_view digits = target_id;
  bool negative = false;
  // from_chars accepts a minus but no plus, so the sign is taken off here. At most one goes: "+7"
  // becomes 7, while "+-7" leaves "-7", whose minus fails the digit check.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return invalid();
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid();
  }
  // With its minus sign, so that the smallest value is in range.
  std::string text = negative ? "-" + std::string(digits) : std::string(digits);
  std::int64_t value = 0;
  // Overflow comes back as an error code: 9223372036854775808 is refused, yet with a minus it is
  // the smallest 64-bit value and passes.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return invalid();
  return value;
}

Outcome<ChromeStatus> chrome_status(commands::AppState& state) { return chrome_status_of(state.bridge); }

Outcome<ChromeStatus> chrome_connect_or_launch(commands::AppState& state, std::optional<bool> /*force*/) {
  // Nothing is started, focused or asked to reconnect.
  if (!state.bridge->status().connected) return std::unexpected(std::string("extension-not-connected"));
  // Asks for the status again, so a session lost since the check above yields a disconnected
  // status and not the error.
  return chrome_status_of(state.bridge);
}

PageOutcome chrome_open_page(commands::AppState& state, std::string url) {
  return open_active_tab(state, std::move(url));
}
PageOutcome chrome_open_login_window(commands::AppState& state, std::string url) {
  return open_active_tab(state, std::move(url));
}
PageOutcome chrome_open_view_window(commands::AppState& state, std::string url) {
  return open_active_tab(state, std::move(url));
}

Outcome<manager::ExtractedPage> chrome_extract_page(commands::AppState& state, std::string target_id) {
  auto tab_id = parse_tab_id(target_id);
  if (!tab_id) return std::unexpected(std::move(tab_id.error()));
  return state.bridge->extract_page(*tab_id);
}

}  // namespace postwren::commands::extension_tabs
