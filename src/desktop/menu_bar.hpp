// The application menu: built in the interface language, rebuilt when it changes, and
// its clicks forwarded to the front end as "menu:click".
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/shell/app.hpp"

namespace postwren::desktop::menu_bar {

// The settings' language while AppState is registered and its settings can be read;
// the detected system language otherwise.
std::string current_language(const platform::shell::AppHandle& app);

// The menu in the given language.
std::expected<platform::shell::Menu, platform::shell::ShellError> build_menu_with_i18n(const std::string& language);

// The shell's application-menu builder: the menu in the current language.
std::expected<platform::shell::Menu, platform::shell::ShellError> build_menu(platform::shell::AppHandle& app);

// Emits "menu:click" with the item's id to every window; a failed emit is ignored.
void handle_menu_event(platform::shell::AppHandle& app, const std::string& item_id);

// Builds the menu in `language` (the current language when none is given) and sets it.
std::expected<void, std::string> rebuild_with_language(platform::shell::AppHandle& app,
                                                       std::optional<std::string> language);

}  // namespace postwren::desktop::menu_bar
