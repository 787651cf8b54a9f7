/*
 * Builds the application menu in a chosen language, installs it and forwards clicks on its items
 * as events. First build and later rebuild go through the same builder, so the language is the one
 * input that varies.
 */
#include "menu_bar.hpp"

#include "app/state.hpp"
#include "desktop/app_menu.hpp"
#include "infra/locale.hpp"

namespace postwren::menu_bar {

namespace shell = platform::shell;

// Without application state, or when the config lock is not obtained, the system language is used.
std::string current_language(const shell::AppHandle& app) {
  if (auto state = app.try_state<app::AppState>()) {
    if (auto config = state->config.lock()) return (*config)->language;
  }
  return infra::locale::detect_system_language();
}

std::expected<shell::Menu, shell::ShellError> build_menu_with_i18n(const std::string& language) {
  return desktop::app_menu(desktop::load_menu_i18n(language), infra::locale::normalize_locale(language));
}

std::expected<shell::Menu, shell::ShellError> build_menu(shell::AppHandle& app) {
  return build_menu_with_i18n(current_language(app));
}

void handle_menu_event(shell::AppHandle& app, const std::string& item_id) {
  (void)app.emit("menu:click", shell::Value(item_id));
}

std::expected<void, std::string> rebuild_with_language(shell::AppHandle& app, std::optional<std::string> language) {
  auto menu = build_menu_with_i18n(language ? *language : current_language(app));
  // The new menu is built in full before the swap, so a failed build returns without touching the
  // current menu.
  if (!menu) return std::unexpected("failed to build app menu: " + menu.error().message);
  if (auto set = app.set_menu(std::move(*menu)); !set) return std::unexpected("failed to update app menu: " + set.error().message);
  return {};
}

}  // namespace postwren::menu_bar
