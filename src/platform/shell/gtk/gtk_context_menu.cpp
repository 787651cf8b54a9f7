#include "platform/shell/gtk/gtk_context_menu.hpp"

#include <webkit2/webkit2.h>

#include <vector>

namespace postwren::platform::shell::gtk {

namespace {

bool edits(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return true;
    default: return false;
  }
}

// Takes every entry but the edit actions out of `menu`, and the separators that no
// longer stand between two of them; gives whether an entry is left.
bool keep_edit_actions(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> dropped;
  WebKitContextMenuItem* separator_before = nullptr;  // after a kept entry, not yet followed by one
  bool kept = false;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!kept || separator_before) {
        dropped.push_back(item);
      } else {
        separator_before = item;
      }
    } else if (edits(webkit_context_menu_item_get_stock_action(item))) {
      kept = true;
      separator_before = nullptr;
    } else {
      dropped.push_back(item);
    }
  }
  if (separator_before) dropped.push_back(separator_before);
  // Removed once the walk is over: removing frees the list's node.
  for (auto* item : dropped) webkit_context_menu_remove(menu, item);
  return kept;
}

// TRUE: no menu is shown.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return keep_edit_actions(menu) ? FALSE : TRUE;
}

}  // namespace

void keep_context_menu_to_editing(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace postwren::platform::shell::gtk
