/*
 * Turns the browser setting into a started browser in two steps. The command fetches the setting
 * from the application state, and `open_daily_browser` needs only the engine value, so it can be
 * called without that state.
 */
#include "commands/daily_browser.hpp"

#include "commands/state_steps.hpp"
#include "platform/browser.hpp"

namespace postwren::commands::extension_tabs {

namespace browser = platform::browser;

std::expected<void, std::string> open_daily_browser(infra::config::BrowserEngine engine) {
  const auto choice =
      engine == infra::config::BrowserEngine::Edge ? browser::Browser::MicrosoftEdge : browser::Browser::GoogleChrome;
  auto opened = browser::open_browser(choice, browser::process_search_path());
  if (!opened) return std::unexpected(std::string(kOpenDailyFailed) + ": " + opened.error());
  return {};
}

std::expected<void, std::string> chrome_open_daily(commands::AppState& state) {
  // The engine is returned by value, so nothing refers into the settings once this step has ended.
  auto engine = with_settings(
      state, [](const infra::config::AppConfig& config) -> std::expected<infra::config::BrowserEngine, std::string> {
        return config.browser_engine;
      });
  if (!engine) return std::unexpected(std::move(engine.error()));
  return open_daily_browser(*engine);
}

}  // namespace postwren::commands::extension_tabs
