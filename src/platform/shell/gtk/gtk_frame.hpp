// What a window without a native frame has in the frame's place, for the gtk backend's
// own files: resize edges along its sides, and moving it by a drag that begins on the
// free part of its menu bar or on a title bar the page draws. Widgets are passed as
// opaque pointers so that this header stays free of toolkit headers. Main thread only.
#pragma once

namespace postwren::platform::shell::gtk {

// Makes presses in the band along the window's edges over `widget` (a GtkWidget* that
// reaches an edge: the webview, the menu bar) resize the window, with the matching
// pointer shape while the pointer is in the band. Only a frameless, resizable window
// that is not maximised has the band.
void connect_resize_edges(void* widget);

// Makes a press on the free part of `menu_bar` (a GtkMenuBar*) move its frameless
// window; a press on a menu's title still opens that menu.
void connect_menu_bar_drag(void* menu_bar);

// Moves `window` (a GtkWindow*) with the pointer while the primary button is held;
// nothing when it is not held.
void follow_pointer(void* window);

}  // namespace postwren::platform::shell::gtk
