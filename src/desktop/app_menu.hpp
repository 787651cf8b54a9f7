// The application menu bar: seven submenus of the program's own items (whose clicks
// reach the front end as "menu:click" with their ids) and the platform's predefined
// entries.
#pragma once

#include "desktop/menu_texts.hpp"
#include "platform/shell/menu.hpp"

namespace postwren::desktop {

// The menu bar in the language of `texts`: App, File, Edit, Format, Insert, View, Help.
platform::shell::Menu app_menu(const MenuI18n& texts, std::string language);

}  // namespace postwren::desktop
