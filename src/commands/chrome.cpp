/*
 * Answers the front end's browser commands through the paired extension. Tabs are opened and pages
 * read by the bridge, whose records become JSON here, and a bridge error is passed on unchanged.
 * The three open commands share one helper and behave alike.
 */
#include "commands/chrome.hpp"

#include <charconv>

#include "commands/state.hpp"

namespace postwren::commands::chrome {

namespace manager = postwren::bridge::manager;
using base::json::Value;

namespace {

Outcome open_active_tab(commands::AppState& state, std::string url) {
  auto page = state.bridge.open_tab(std::move(url), true);
  if (!page) return std::unexpected(std::move(page.error()));
  return manager::to_json(*page);
}

}  // namespace

Value to_json(const ChromeStatus& status) {
  Value out = Value::object();
  out["connected"] = status.connected;
  Value pages = Value::array();
  for (const auto& page : status.pages) pages.push_back(manager::to_json(page));
  out["pages"] = std::move(pages);
  // Constant in every answer: no profile folder and no headless mode are tracked in
  // `ChromeStatus`.
  out["profileDir"] = nullptr;
  out["headless"] = false;
  return out;
}

ChromeStatus chrome_status_of(const manager::ExtensionBridgeHandle& bridge) {
  ChromeStatus status;
  // Without a connection the page list is not asked for, and the default status is returned.
  if (!bridge.status().connected) return status;
  status.connected = true;
  // A failed or unanswered page list is no failure of the status: no pages.
  if (auto pages = bridge.list_pages()) status.pages = std::move(*pages);
  return status;
}

// Accepts an optional sign and then decimal digits only, over the whole text: "+12" gives 12,
// while "", "-", "+-5", " 7" and "7a" are refused. The error quotes the id as it was sent.
std::expected<std::int64_t, std::string> parse_tab_id(std::string_view target_id) {
  auto invalid = [&] { return std::unexpected("invalid tab id: " + std::string(target_id)); };
  std::string_view digits = target_id;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    // The sign is taken off by hand because `std::from_chars` does not accept a leading plus.
    digits.remove_prefix(1);
  }
  if (digits.empty()) return invalid();
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid();
  }
  // With its minus sign, so that the smallest value is in range.
  std::string text = negative ? "-" + std::string(digits) : std::string(digits);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only digits are left by now, so this catches the range: "9223372036854775807" passes, and one
  // more is refused as an invalid id.
  if (error != std::errc() || end != text.data() + text.size()) return invalid();
  return value;
}

Outcome chrome_status(commands::AppState& state) { return to_json(chrome_status_of(state.bridge)); }

Outcome chrome_connect_or_launch(commands::AppState& state, std::optional<bool> /*force*/) {
  // Nothing is started, focused or asked to reconnect.
  if (!state.bridge.status().connected) return std::unexpected(std::string("extension-not-connected"));
  // The status is asked for again here, so an extension that drops out after the check above
  // yields an answer with "connected" false, not the error.
  return to_json(chrome_status_of(state.bridge));
}

Outcome chrome_open_page(commands::AppState& state, std::string url) { return open_active_tab(state, std::move(url)); }
Outcome chrome_open_login_window(commands::AppState& state, std::string url) {
  return open_active_tab(state, std::move(url));
}
Outcome chrome_open_view_window(commands::AppState& state, std::string url) {
  return open_active_tab(state, std::move(url));
}

Outcome chrome_extract_page(commands::AppState& state, std::string target_id) {
  auto tab_id = parse_tab_id(target_id);
  if (!tab_id) return std::unexpected(std::move(tab_id.error()));
  auto page = state.bridge.extract_page(*tab_id);
  if (!page) return std::unexpected(std::move(page.error()));
  return manager::to_json(*page);
}

}  // namespace postwren::commands::chrome
