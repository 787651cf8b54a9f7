#include "platform/shell/gtk/gtk_x11.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace postwren::platform::shell::gtk {

void set_theme_variant(void* gdk_window, const char* variant) {
  auto* window = static_cast<GdkWindow*>(gdk_window);
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  if (variant) {
    gdk_x11_window_set_theme_variant(window, const_cast<char*>(variant));
    return;
  }
  // GDK would leave an empty hint; without one the frame follows the desktop.
  GdkDisplay* display = gdk_window_get_display(window);
  XDeleteProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window),
                  gdk_x11_get_xatom_by_name_for_display(display, "_GTK_THEME_VARIANT"));
}

}  // namespace postwren::platform::shell::gtk
