// The everyday-browser command: bringing up the browser the user chose in the
// settings, as opposed to a tab opened through the extension.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "infra/config/browser_engine.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::extension_tabs {

// Every failure text of the command begins with this.
inline constexpr std::string_view kOpenDailyFailed = "打开日常浏览器失败";

// Starts Microsoft Edge for Edge and Google Chrome otherwise (Auto included), found on
// this process's PATH, without waiting for it and without trying the other browser.
// Fails with "打开日常浏览器失败: " and the reason.
std::expected<void, std::string> open_daily_browser(infra::config::BrowserEngine engine);

// The IPC command: reads `browser_engine` under the settings mutex, releases it, and
// opens that browser.
std::expected<void, std::string> chrome_open_daily(commands::AppState& state);

}  // namespace postwren::commands::extension_tabs
