/*
 * Keeps one window's menu bar and its latest popup menu in step with the window's appearance. Both
 * are built with the desktop's own look and then moved to the stored appearance, while a later
 * change restyles the ones that exist. The window must outlive this object, whose destructor still
 * takes the accelerator group off it.
 */
#include "platform/shell/gtk/gtk_menu_bar.hpp"

#include "platform/shell/gtk/gtk_frame.hpp"

namespace postwren::platform::shell::gtk {

namespace {

// A transparent window paints no background of its own; the menu bar keeps the
// theme's, so that it reads the same in every window. Its text takes that theme's
// colour too, rather than inheriting the window's, whose theme may be the other
// appearance's.
void paint_menu_bar(GtkWidget* bar) {
  // Built on the first call and shared by the menu bars of all windows; it is never released.
  static GtkCssProvider* css = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, "menubar { background-color: @theme_bg_color; color: @theme_fg_color; }",
                                    -1, nullptr);
    return provider;
  }();
  // Application priority ranks above the settings priority restyle_menu() uses, so these colours
  // win whichever provider is added first.
  gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

WindowMenus::WindowMenus(GtkWindow* window, GtkBox* box, bool with_menu_bar)
    : window_(window), box_(box), with_menu_bar_(with_menu_bar) {}

WindowMenus::~WindowMenus() {
  if (accels_) gtk_window_remove_accel_group(window_, accels_.get());
}

void WindowMenus::set_menu_bar(const Menu* menu, const MenuActions& actions) {
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  menu_bar_ = nullptr;
  if (accels_) gtk_window_remove_accel_group(window_, accels_.get());
  accels_.reset(gtk_accel_group_new());
  gtk_window_add_accel_group(window_, accels_.get());
  // The old bar and group are already gone by now, so passing no menu also ends the old shortcuts.
  if (!menu || !with_menu_bar_) return;
  menu_bar_ = static_cast<GtkWidget*>(make_native_menu(true, menu->items, actions, accels_.get()));
  connect_resize_edges(menu_bar_);
  connect_menu_bar_drag(menu_bar_);
  paint_menu_bar(menu_bar_);
  // A new bar carries no variant yet, so the change starts from none, not from `appearance_`.
  restyle_menu(menu_bar_, std::nullopt, appearance_);
  gtk_box_pack_start(box_, menu_bar_, FALSE, FALSE, 0);
  // Packing puts the bar after the children already in the box; this moves it to the top.
  gtk_box_reorder_child(box_, menu_bar_, 0);
  gtk_widget_show_all(menu_bar_);
}

bool WindowMenus::popup(const Menu& menu, const MenuActions& actions) {
  GtkWidget* window = GTK_WIDGET(window_);
  GdkWindow* native = gtk_widget_get_window(window);
  if (!native || !gtk_widget_get_visible(window)) return false;
  // Destroys the previous popup. This one stays alive after it closes, so its entries can still
  // deliver their activation.
  popup_.reset(static_cast<GtkWidget*>(make_native_menu(false, menu.items, actions, nullptr)));
  restyle_menu(popup_.get(), std::nullopt, appearance_);
  gtk_menu_attach_to_widget(GTK_MENU(popup_.get()), window, nullptr);
  gtk_widget_show_all(popup_.get());
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
  int x = 0, y = 0;
  gdk_window_get_device_position(native, pointer, &x, &y, nullptr);
  // A one-pixel rectangle in window coordinates: with the pointer at (40, 25), the menu's top left
  // corner is aligned to that point.
  GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup_.get()), native, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  return true;
}

void WindowMenus::set_appearance(std::optional<Theme> appearance) {
  if (menu_bar_) restyle_menu(menu_bar_, appearance_, appearance);
  if (popup_) restyle_menu(popup_.get(), appearance_, appearance);
  // Stored last, because the calls above need the old value to know which provider to remove.
  appearance_ = appearance;
}

}  // namespace postwren::platform::shell::gtk
