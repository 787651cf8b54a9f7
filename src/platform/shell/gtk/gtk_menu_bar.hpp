// The menus inside one window, for the gtk backend's own files: the application's menu
// bar at the window's top, with its keyboard shortcuts, and the menu the page pops up.
// Both take the appearance the window was given. Main thread only.
#pragma once

#include <optional>

#include "platform/shell/gtk/gtk_menu.hpp"
#include "platform/shell/gtk/gtk_object.hpp"
#include "platform/shell/menu.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell::gtk {

class WindowMenus {
 public:
  // Menus of `window`; the menu bar goes first into `box`, the window's content. A
  // window declared without a menu bar (`with_menu_bar` false) never shows one.
  WindowMenus(GtkWindow* window, GtkBox* box, bool with_menu_bar);
  ~WindowMenus();
  WindowMenus(const WindowMenus&) = delete;
  WindowMenus& operator=(const WindowMenus&) = delete;

  // Replaces the menu bar and its shortcuts by those of `menu`; none leaves the window
  // without a menu bar, as does a window declared without one.
  void set_menu_bar(const Menu* menu, const MenuActions& actions);
  // Shows `menu` at the pointer; false when the window is not shown.
  bool popup(const Menu& menu, const MenuActions& actions);
  // Moves both menus to the window's appearance (nothing: the desktop's own look).
  void set_appearance(std::optional<Theme> appearance);

 private:
  GtkWindow* window_;
  GtkBox* box_;
  bool with_menu_bar_;
  // Children of the window, which destroys them with itself.
  GtkWidget* menu_bar_ = nullptr;
  ObjectRef<GtkAccelGroup> accels_;
  // A toplevel of its own, attached to the window.
  WidgetRef popup_;
  std::optional<Theme> appearance_;
};

}  // namespace postwren::platform::shell::gtk
