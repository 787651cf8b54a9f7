/*
 * Connects the menu layout to the shell: language tag to texts, texts to menu, menu to the running
 * program, and clicks back to the pages.
 */
#include "desktop/menu_bar.hpp"

#include "base/page_events.hpp"
#include "desktop/app_menu.hpp"
#include "infra/locale.hpp"

namespace postwren::desktop::menu_bar {

namespace shell = platform::shell;

std::expected<shell::Menu, shell::ShellError> build_menu_with_i18n(const std::string& language) {
  // The texts and the menu's stored tag come from the same argument, which keeps them in step.
  // This always returns a value, never an error.
  return app_menu(load_menu_i18n(language), infra::locale::normalize_locale(language));
}

std::expected<shell::Menu, shell::ShellError> build_menu(shell::AppHandle&) {
  return build_menu_with_i18n(infra::locale::detect_system_language());
}

void handle_menu_event(shell::AppHandle& app, const std::string& item_id) {
  (void)app.emit(base::page_events::kMenuClick, shell::Value(item_id));
}

std::expected<void, std::string> rebuild_with_language(shell::AppHandle& app, const std::string& language) {
  auto menu = build_menu_with_i18n(language);
  if (!menu) return std::unexpected("failed to build app menu: " + menu.error().message());
  if (auto set = app.set_menu(std::move(*menu)); !set)
    return std::unexpected("failed to update app menu: " + set.error().message());
  return {};
}

}  // namespace postwren::desktop::menu_bar
