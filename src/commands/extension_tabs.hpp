// The browser commands: whether the extension is connected and which pages it has
// open, opening a tab, and importing a tab's content as Markdown. The program never
// drives the browser itself; every request goes to the paired extension.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "bridge/manager/records.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::bridge::manager {
class ExtensionBridgeHandle;
}

namespace postwren::commands::extension_tabs {

template <class T>
using Outcome = std::expected<T, std::string>;

// What the front end learns about the user's browser. No browser profile or headless
// mode exists here: `profile_dir` stays absent and `headless` false.
struct ChromeStatus {
  bool connected = false;
  std::vector<::postwren::bridge::manager::PageInfo> pages;
  std::optional<std::string> profile_dir;
  bool headless = false;
};

// "connected", "pages", "profileDir", "headless", every key always written.
base::json::Value to_value(const ChromeStatus& status);

// The status body: connected from the bridge status; when connected, the extension's
// pages (any failure of the page list gives an empty list).
ChromeStatus chrome_status_of(const ::postwren::bridge::manager::ExtensionBridgeHandle& bridge);

// A tab id: an optional single "+" or "-", then ASCII digits only, within the signed
// 64-bit range; fails with "invalid tab id: " and the text as given.
std::expected<std::int64_t, std::string> parse_tab_id(std::string_view target_id);

Outcome<ChromeStatus> chrome_status(commands::AppState& state);
// The status, but "extension-not-connected" without a session. `force` changes nothing.
Outcome<ChromeStatus> chrome_connect_or_launch(commands::AppState& state, std::optional<bool> force);
// A new active tab with `url`, passed on unchanged.
using PageOutcome = Outcome<::postwren::bridge::manager::PageInfo>;
PageOutcome chrome_open_page(commands::AppState& state, std::string url);
PageOutcome chrome_open_login_window(commands::AppState& state, std::string url);
PageOutcome chrome_open_view_window(commands::AppState& state, std::string url);
// The tab's content, its HTML converted to Markdown.
Outcome<::postwren::bridge::manager::ExtractedPage> chrome_extract_page(commands::AppState& state,
                                                                        std::string target_id);

}  // namespace postwren::commands::extension_tabs
