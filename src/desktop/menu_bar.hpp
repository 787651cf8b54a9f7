// The application menu: built in the interface language, rebuilt when it changes, and
// its clicks forwarded to the front end as "menu:click".
#pragma once

#include <expected>
#include <string>

#include "platform/shell/app.hpp"

namespace postwren::desktop::menu_bar {

// The menu in the given language.
std::expected<platform::shell::Menu, platform::shell::ShellError> build_menu_with_i18n(const std::string& language);

// The shell's application-menu builder, called while the program starts and before the
// settings are read: the menu in the detected system language.
std::expected<platform::shell::Menu, platform::shell::ShellError> build_menu(platform::shell::AppHandle& app);

// Emits "menu:click" with the item's id to every window; a failed emit is ignored.
void handle_menu_event(platform::shell::AppHandle& app, const std::string& item_id);

// Builds the menu in `language` and sets it.
std::expected<void, std::string> rebuild_with_language(platform::shell::AppHandle& app, const std::string& language);

}  // namespace postwren::desktop::menu_bar
