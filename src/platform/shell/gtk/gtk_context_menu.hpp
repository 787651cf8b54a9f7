// The page's context menu, for the gtk backend's own files. A program's page is no web
// page: the browser's own entries (Back, Forward, Stop, Reload, open or save a link or
// an image, the inspector) would load it again or away and lose what it holds. What is
// left is editing: Cut, Copy, Paste, Delete and Select All in a text field, Copy on
// selected text, and elsewhere no menu at all. Main thread only.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace postwren::platform::shell::gtk {

// Keeps the context menus of `view` to editing from now on.
void keep_context_menu_to_editing(WebKitWebView* view);

}  // namespace postwren::platform::shell::gtk
