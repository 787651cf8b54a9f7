/*
 * Builds GTK menus from menu data and switches finished menus between theme variants. Building
 * recurses: each submenu entry calls make_native_menu() again with the same actions and
 * accelerator group. Clicks and shortcuts both end in the "activate" signal, whose handler picks
 * the callback to run. Restyling walks the finished widgets and swaps one style provider for
 * another.
 */
#include "platform/shell/gtk/gtk_menu.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "base/log.hpp"
#include "platform/shell/accelerator.hpp"
#include "platform/shell/gtk/log_target.hpp"

namespace postwren::platform::shell::gtk {

namespace {

// What one entry's "activate" signal carries; freed with the widget.
struct Activation {
  MenuActions actions;
  std::string id;
  // Decides which callback runs; when it is set, `id` is left empty and is not reported.
  std::optional<PredefinedAction> predefined;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* a = static_cast<Activation*>(data);
  // An empty callback is skipped, so choosing such an entry does nothing.
  if (a->predefined) {
    if (a->actions.predefined) a->actions.predefined(*a->predefined);
  } else if (a->actions.clicked) {
    a->actions.clicked(a->id);
  }
}

void connect_activation(GtkWidget* widget, Activation activation) {
  // The signal's closure owns this heap copy and deletes it when the closure goes. Every entry has
  // its own copy of the callbacks, so the caller's MenuActions need not outlive the call, but
  // whatever the callbacks refer to must.
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate), new Activation(std::move(activation)),
      [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
}

void add_accelerator(GtkWidget* widget, const std::string& text, GtkAccelGroup* group) {
  auto parsed = parse_accelerator(text);
  // A bad accelerator is logged and dropped; the entry itself stays in the menu and can still be
  // clicked.
  if (!parsed) {
    base::log::error(kLogTarget, "{}", parsed.error());
    return;
  }
  const guint key = gdk_keyval_from_name(parsed->key.c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) {
    base::log::error(kLogTarget, "invalid accelerator `{}`: unknown key", text);
    return;
  }
  // The modifiers combine as bits: control (4) with shift (1) gives 5. GDK reports Alt as MOD1.
  int mods = 0;
  if (parsed->control) mods |= GDK_CONTROL_MASK;
  if (parsed->shift) mods |= GDK_SHIFT_MASK;
  if (parsed->alt) mods |= GDK_MOD1_MASK;
  if (parsed->super) mods |= GDK_SUPER_MASK;
  gtk_widget_add_accelerator(widget, "activate", group, key, static_cast<GdkModifierType>(mods), GTK_ACCEL_VISIBLE);
}

GtkWidget* make_entry(const MenuItem& item, const MenuActions& actions, GtkAccelGroup* group) {
  switch (item.kind) {
    case MenuItem::Kind::Separator: return gtk_separator_menu_item_new();
    case MenuItem::Kind::Submenu: {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
      // The submenu entry gets no activation of its own; only the entries below it report
      // anything.
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry),
                                static_cast<GtkWidget*>(make_native_menu(false, item.children, actions, group)));
      gtk_widget_set_sensitive(entry, item.enabled);
      return entry;
    }
    case MenuItem::Kind::Predefined: {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
      // The desktop has no services menu; the entry is shown, but cannot be chosen.
      gtk_widget_set_sensitive(entry, item.enabled && item.action != PredefinedAction::Services);
      connect_activation(entry, Activation{actions, {}, item.action});
      return entry;
    }
    case MenuItem::Kind::Normal: break;
  }
  GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
  gtk_widget_set_sensitive(entry, item.enabled);
  // Without a group, as for a popup menu, the accelerator is neither bound nor shown.
  if (item.accelerator && group) add_accelerator(entry, *item.accelerator, group);
  connect_activation(entry, Activation{actions, item.id, std::nullopt});
  return entry;
}

// The variant of the desktop's GTK theme for an appearance; nothing for none. GTK
// keeps the providers it loads by name.
GtkCssProvider* theme_variant(std::optional<Theme> appearance) {
  if (!appearance) return nullptr;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  // GTK owns the returned provider, so it must not be unreferenced here. The same name and variant
  // give the same pointer, which restyle_menu() relies on for its comparison.
  GtkCssProvider* provider =
      gtk_css_provider_get_named(name ? name : "Adwaita", *appearance == Theme::Dark ? "dark" : nullptr);
  g_free(name);
  return provider;
}

// Either side may be null, which means no provider to remove or to add.
struct Restyle {
  GtkStyleProvider* from;
  GtkStyleProvider* to;
};

// A style provider reaches only the widget it is given to, so every widget of the menu
// gets it: entries, their labels, and the menus they open with their popup windows.
void restyle_widget(GtkWidget* widget, gpointer data) {
  const auto* change = static_cast<const Restyle*>(data);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  if (change->from) gtk_style_context_remove_provider(style, change->from);
  // Over the desktop's theme, under the program's own rules.
  if (change->to) gtk_style_context_add_provider(style, change->to, GTK_STYLE_PROVIDER_PRIORITY_SETTINGS);
  if (GTK_IS_MENU_ITEM(widget)) {
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
      // A submenu is not a container child of its entry, so the walk below would miss it and its
      // popup window.
      restyle_widget(submenu, data);
      restyle_widget(gtk_widget_get_toplevel(submenu), data);
    }
  }
  // Windows are not descended into: a popup window contains the menu that was just restyled, and a
  // second visit would add the provider to it twice.
  if (GTK_IS_CONTAINER(widget) && !GTK_IS_WINDOW(widget))
    gtk_container_forall(GTK_CONTAINER(widget), restyle_widget, data);
}

}  // namespace

void restyle_menu(void* menu, std::optional<Theme> from, std::optional<Theme> to) {
  Restyle change{GTK_STYLE_PROVIDER(theme_variant(from)), GTK_STYLE_PROVIDER(theme_variant(to))};
  // Covers none to none (both null) as well as the same variant twice, and saves the walk over all
  // widgets.
  if (change.from == change.to) return;
  restyle_widget(static_cast<GtkWidget*>(menu), &change);
}

void* make_native_menu(bool bar, const std::vector<MenuItem>& items, const MenuActions& actions, void* accel_group) {
  auto* group = static_cast<GtkAccelGroup*>(accel_group);
  GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
  if (!bar && group) gtk_menu_set_accel_group(GTK_MENU(shell), group);
  // Entries keep the order of `items`. A null group is passed down unchanged, so no level of the
  // menu binds accelerators.
  for (const auto& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(shell), make_entry(item, actions, group));
  return shell;
}

}  // namespace postwren::platform::shell::gtk
