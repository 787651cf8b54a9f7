#include "platform/shell/gtk/gtk_frame.hpp"

#include <gtk/gtk.h>

#include <optional>

namespace postwren::platform::shell::gtk {

namespace {

// The band along each side, and how far a corner reaches along the sides, in pixels.
constexpr double kEdgeBand = 6;
constexpr double kCornerReach = 16;
// Marks a widget whose pointer shape is one of the edges'.
constexpr const char* kEdgeCursorKey = "postwren-edge-cursor";

GtkWindow* frameless_toplevel(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top) || gtk_window_get_decorated(GTK_WINDOW(top))) return nullptr;
  return GTK_WINDOW(top);
}

// The edge of `widget`'s window under the pointer at (x_root, y_root), if it is in the
// band and the window can be resized there.
std::optional<GdkWindowEdge> edge_at(GtkWidget* widget, double x_root, double y_root) {
  GtkWindow* top = frameless_toplevel(widget);
  if (!top || !gtk_window_get_resizable(top)) return std::nullopt;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(top));
  if (!native) return std::nullopt;
  if (gdk_window_get_state(native) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) return std::nullopt;
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(native, &origin_x, &origin_y);
  const double x = x_root - origin_x, y = y_root - origin_y;
  const double width = gtk_widget_get_allocated_width(GTK_WIDGET(top));
  const double height = gtk_widget_get_allocated_height(GTK_WIDGET(top));

  const bool left = x < kEdgeBand, right = x >= width - kEdgeBand;
  const bool upper = y < kEdgeBand, lower = y >= height - kEdgeBand;
  if (!left && !right && !upper && !lower) return std::nullopt;
  const bool near_left = x < kCornerReach, near_right = x >= width - kCornerReach;
  const bool near_top = y < kCornerReach, near_bottom = y >= height - kCornerReach;
  if ((upper && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((upper && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((lower && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((lower && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (upper) return GDK_WINDOW_EDGE_NORTH;
  if (lower) return GDK_WINDOW_EDGE_SOUTH;
  return left ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

gboolean on_edge_press(GtkWidget* widget, GdkEventButton* e, gpointer) {
  if (e->button != GDK_BUTTON_PRIMARY || e->type != GDK_BUTTON_PRESS) return FALSE;
  auto edge = edge_at(widget, e->x_root, e->y_root);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(gtk_widget_get_toplevel(widget)), *edge, static_cast<int>(e->button),
                               static_cast<int>(e->x_root), static_cast<int>(e->y_root), e->time);
  return TRUE;
}

// In the band the pointer shows the edge's shape, and the widget (a page) does not see
// the move, so that it does not set a shape of its own; outside, the shape is given
// back. While a button is held (a selection being dragged) nothing changes.
gboolean on_edge_motion(GtkWidget* widget, GdkEventMotion* e, gpointer) {
  constexpr int kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
  if (e->state & kButtons) return FALSE;
  auto edge = edge_at(widget, e->x_root, e->y_root);
  const bool shaped = g_object_get_data(G_OBJECT(widget), kEdgeCursorKey) != nullptr;
  if (edge) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(e->window), cursor_name(*edge));
    gdk_window_set_cursor(e->window, cursor);
    if (cursor) g_object_unref(cursor);
    g_object_set_data(G_OBJECT(widget), kEdgeCursorKey, GINT_TO_POINTER(1));
    return TRUE;
  }
  if (shaped) {
    gdk_window_set_cursor(e->window, nullptr);
    g_object_set_data(G_OBJECT(widget), kEdgeCursorKey, nullptr);
  }
  return FALSE;
}

gboolean on_menu_bar_press(GtkWidget* bar, GdkEventButton* e, gpointer) {
  if (e->button != GDK_BUTTON_PRIMARY || e->type != GDK_BUTTON_PRESS) return FALSE;
  GtkWindow* top = frameless_toplevel(bar);
  if (!top) return FALSE;
  // A menu title has an event window of its own: the press is for the menu. With a
  // menu open, a press anywhere on the bar closes it.
  if (gtk_get_event_widget(reinterpret_cast<GdkEvent*>(e)) != bar) return FALSE;
  if (gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(bar))) return FALSE;
  gtk_window_begin_move_drag(top, static_cast<int>(e->button), static_cast<int>(e->x_root), static_cast<int>(e->y_root),
                             e->time);
  return TRUE;
}

}  // namespace

void connect_resize_edges(void* widget) {
  auto* w = static_cast<GtkWidget*>(widget);
  gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(w, "button-press-event", G_CALLBACK(on_edge_press), nullptr);
  g_signal_connect(w, "motion-notify-event", G_CALLBACK(on_edge_motion), nullptr);
}

void connect_menu_bar_drag(void* menu_bar) {
  g_signal_connect(static_cast<GtkWidget*>(menu_bar), "button-press-event", G_CALLBACK(on_menu_bar_press), nullptr);
}

void follow_pointer(void* window) {
  auto* top = static_cast<GtkWindow*>(window);
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(top));
  if (!native) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
  GdkModifierType buttons{};
  gdk_window_get_device_position(native, pointer, nullptr, nullptr, &buttons);
  if (!(buttons & GDK_BUTTON1_MASK)) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(top, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

}  // namespace postwren::platform::shell::gtk
