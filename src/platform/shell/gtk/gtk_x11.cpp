#include "platform/shell/gtk/gtk_x11.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace postwren::platform::shell::gtk {

void set_theme_variant(void* gdk_window, const char* variant) {
  auto* window = static_cast<GdkWindow*>(gdk_window);
  if (window && GDK_IS_X11_WINDOW(window)) gdk_x11_window_set_theme_variant(window, const_cast<char*>(variant));
}

}  // namespace postwren::platform::shell::gtk
