// What the gtk backend does only on an X11 display. Kept apart because the X11
// headers define macros (Bool, None, Status ...) that clash with ordinary names.
#pragma once

namespace postwren::platform::shell::gtk {

// Sets or removes (null `variant`) the dark/light variant hint of a toplevel
// GdkWindow, which window managers follow for the frame. Nothing on other displays.
void set_theme_variant(void* gdk_window, const char* variant);

}  // namespace postwren::platform::shell::gtk
