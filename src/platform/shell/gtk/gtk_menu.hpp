// Native GTK menus made from menu data, for the gtk backend's own files. Widgets are
// passed as opaque pointers so that this header stays free of toolkit headers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/menu.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell::gtk {

// What a chosen entry does: an item of the program reports its id, a predefined entry
// asks for its platform action.
struct MenuActions {
  std::function<void(const std::string& id)> clicked;
  std::function<void(PredefinedAction)> predefined;
};

// A GtkMenuBar (`bar`) or GtkMenu holding `items`. Accelerators of the program's
// items are added to `accel_group` (a GtkAccelGroup*, may be null).
void* make_native_menu(bool bar, const std::vector<MenuItem>& items, const MenuActions& actions, void* accel_group);

// Moves `menu` (a GtkMenuBar* or GtkMenu*), the menus under it and every entry from the
// `from` appearance to the `to` one: the light or dark variant of the desktop's GTK
// theme, or (nothing) the desktop's own look.
void restyle_menu(void* menu, std::optional<Theme> from, std::optional<Theme> to);

}  // namespace postwren::platform::shell::gtk
