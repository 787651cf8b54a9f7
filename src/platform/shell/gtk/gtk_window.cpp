#include "platform/shell/gtk/gtk_window.hpp"

#include <chrono>

#include "base/log.hpp"
#include "platform/shell/gtk/gtk_context_menu.hpp"
#include "platform/shell/gtk/gtk_frame.hpp"
#include "platform/shell/gtk/gtk_x11.hpp"
#include "platform/shell/gtk/log_target.hpp"

namespace postwren::platform::shell::gtk {

namespace {

// A page that ends again this soon after it was loaded anew is not loaded again.
constexpr std::chrono::seconds kPageEndsAgainWithin{10};

// Size limits, position and the window manager's hints of a declaration. Whether a
// window may be minimised or maximised is the window manager's: GTK 3 offers no hint
// for either on its own.
void configure_placement(GtkWindow* window, const WindowConfig& c) {
  gtk_window_set_resizable(window, c.resizable);
  GdkGeometry hints{};
  int mask = 0;
  if (c.min_width || c.min_height) {
    hints.min_width = static_cast<int>(c.min_width.value_or(0));
    hints.min_height = static_cast<int>(c.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (c.max_width || c.max_height) {
    hints.max_width = static_cast<int>(c.max_width.value_or(G_MAXSHORT));
    hints.max_height = static_cast<int>(c.max_height.value_or(G_MAXSHORT));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  if (c.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (c.x || c.y) {
    gtk_window_move(window, static_cast<int>(c.x.value_or(0)), static_cast<int>(c.y.value_or(0)));
  }
  if (c.maximized) gtk_window_maximize(window);
  if (c.fullscreen) gtk_window_fullscreen(window);
  gtk_window_set_deletable(window, c.closable);
  gtk_window_set_keep_above(window, c.always_on_top);
  gtk_window_set_keep_below(window, c.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
  gtk_window_set_focus_on_map(window, c.focus);
}

}  // namespace

NativeWindow::NativeWindow(const WindowConfig& c, WebKitWebContext* context, WebKitSettings* settings, bool automation,
                           WindowEvents events, PageBridge::CallHandler on_call)
    : label_(c.label), events_(std::move(events)), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  GtkWindow* window = gtk_window();
  gtk_window_set_title(window, c.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(c.width), static_cast<int>(c.height));
  gtk_window_set_decorated(window, c.decorations);
  configure_placement(window, c);
  if (c.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_.get()))) {
      gtk_widget_set_visual(window_.get(), rgba);
    }
    gtk_widget_set_app_paintable(window_.get(), TRUE);
  }
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box_);

  bridge_ = std::make_unique<PageBridge>(std::move(on_call));
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                       "user-content-manager", bridge_->content(), "is-controlled-by-automation",
                                       automation, nullptr));
  if (c.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  if (!c.drag_drop) gtk_drag_dest_unset(GTK_WIDGET(view_));
  bridge_->attach(view_);
  keep_context_menu_to_editing(view_);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_.get(), "configure-event", G_CALLBACK(on_configure), this);
  connect_resize_edges(view_);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  menus_ = std::make_unique<WindowMenus>(window, GTK_BOX(box_), c.menu_bar);
  // Realised at once, so that the window has its native object while it is hidden.
  gtk_widget_show_all(box_);
  gtk_widget_realize(window_.get());
  applied_.visible = false;
  applied_.decorations = c.decorations;
  applied_.shadow = c.shadow;
}

NativeWindow::~NativeWindow() {
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void NativeWindow::load(const std::string& address) { webkit_web_view_load_uri(view_, address.c_str()); }

void NativeWindow::apply(const Window::State& s) {
  GtkWindow* window = gtk_window();
  if (s.decorations != applied_.decorations) gtk_window_set_decorated(window, s.decorations);
  // The shadow belongs to the window manager's frame or the compositor; a window
  // without a frame casts whatever shadow they give it.
  if (s.visible && !applied_.visible) gtk_widget_show(window_.get());
  if (!s.visible && applied_.visible) gtk_widget_hide(window_.get());
  if (s.visible && s.focused && !gtk_window_is_active(window)) gtk_window_present(window);
  if (s.theme != applied_.theme) set_page_theme(s.theme);
  applied_ = s;
}

// The page's colour scheme, as a user style sheet on its root. WebKitGTK takes the
// preferred scheme (prefers-color-scheme) from the process-wide GTK settings, so one
// window can only be given its used scheme. The sheet is "!important": the page asked
// for this theme, and it must hold over the page's own `color-scheme: light dark`.
// Pages follow it through `light-dark()` and in the colours of controls and scroll
// bars. With no theme the page's own choice holds.
void NativeWindow::set_page_theme(std::optional<Theme> theme) {
  if (theme_sheet_) webkit_user_content_manager_remove_style_sheet(bridge_->content(), theme_sheet_.get());
  theme_sheet_.reset();
  if (!theme) return;
  const char* css =
      *theme == Theme::Dark ? ":root { color-scheme: dark !important; }" : ":root { color-scheme: light !important; }";
  theme_sheet_.reset(webkit_user_style_sheet_new(css, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
  webkit_user_content_manager_add_style_sheet(bridge_->content(), theme_sheet_.get());
}

void NativeWindow::set_appearance(std::optional<Theme> appearance) {
  set_theme_variant(gtk_widget_get_window(window_.get()),
                    appearance ? (*appearance == Theme::Dark ? "dark" : "light") : nullptr);
  // The menus inside the window are the window's too.
  menus_->set_appearance(appearance);
}

gboolean NativeWindow::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  static_cast<NativeWindow*>(data)->events_.state_changed((e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
                                                          (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  return FALSE;
}

gboolean NativeWindow::on_configure(GtkWidget* widget, GdkEventConfigure* e, gpointer data) {
  static_cast<NativeWindow*>(data)->events_.size_changed(e->width, e->height, gtk_widget_get_scale_factor(widget));
  return FALSE;
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<NativeWindow*>(data)->events_.close_requested();
  return TRUE;  // the owner closes it
}

void NativeWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                             gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  base::log::error(kLogTarget, "the page of window {} ended (reason {})", self->label_, static_cast<int>(reason));
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  self->events_.page_ended();
  // A page that cannot stay up is left as it is rather than loaded again and again.
  const auto now = std::chrono::steady_clock::now();
  const bool again_soon = self->page_ended_at_ && now - *self->page_ended_at_ < kPageEndsAgainWithin;
  self->page_ended_at_ = now;
  if (again_soon) return;
  base::log::info(kLogTarget, "loading the page of window {} again", self->label_);
  webkit_web_view_reload(view);
}

}  // namespace postwren::platform::shell::gtk
