#include "platform/shell/gtk/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace postwren::platform::shell::gtk {

namespace {

// The info numbers of the offered targets, which the clipboard hands back to provide().
constexpr guint kHtmlTarget = 1, kTextTarget = 2;

// What the clipboard hands out while the program owns it; freed by the clipboard.
struct ClipboardContent {
  std::string text;
  std::optional<std::string> html;
};

void provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* content = static_cast<ClipboardContent*>(data);
  if (info == kHtmlTarget && content->html) {
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(content->html->data()),
                           static_cast<int>(content->html->size()));
  } else {
    gtk_selection_data_set_text(selection, content->text.data(), static_cast<int>(content->text.size()));
  }
}

void release(GtkClipboard*, gpointer data) { delete static_cast<ClipboardContent*>(data); }

// The targets offered: text/html first when there is HTML, then every text form.
struct Targets {
  explicit Targets(bool html) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    if (html) gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtmlTarget);
    gtk_target_list_add_text_targets(list, kTextTarget);
    table = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
  }
  ~Targets() { gtk_target_table_free(table, count); }
  Targets(const Targets&) = delete;
  Targets& operator=(const Targets&) = delete;

  GtkTargetEntry* table = nullptr;
  int count = 0;
};

}  // namespace

std::expected<void, ShellError> write_clipboard(const std::string& text, const std::optional<std::string>& html) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return std::unexpected(ShellError{"no clipboard on this display"});
  const Targets targets(html.has_value());
  auto content = std::make_unique<ClipboardContent>(ClipboardContent{text, html});
  // Once the clipboard is set it owns the content and frees it through release().
  if (!gtk_clipboard_set_with_data(clipboard, targets.table, static_cast<guint>(targets.count), provide, release,
                                   content.get())) {
    return std::unexpected(ShellError{"the display refused the clipboard"});
  }
  content.release();
  gtk_clipboard_set_can_store(clipboard, targets.table, targets.count);
  return {};
}

std::string read_clipboard_text() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  char* text = clipboard ? gtk_clipboard_wait_for_text(clipboard) : nullptr;
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

}  // namespace postwren::platform::shell::gtk
