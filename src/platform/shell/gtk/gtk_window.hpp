// One native window of the gtk backend: a GTK toplevel holding the menu bar and a
// WebKit webview, with the page's channel. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/app.hpp"
#include "platform/shell/gtk/gtk_menu_bar.hpp"
#include "platform/shell/gtk/gtk_object.hpp"
#include "platform/shell/gtk/gtk_page_bridge.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell::gtk {

// What the desktop does to a window, reported to its owner.
struct WindowEvents {
  // The user asked to close it (the owner decides).
  std::function<void()> close_requested;
  // The window manager maximised or minimised it, or undid that.
  std::function<void(bool maximized, bool minimized)> state_changed;
  // Its inner size in logical pixels, and physical pixels per logical one.
  std::function<void(int width, int height, int scale_factor)> size_changed;
  // Its page ended by itself (its web process crashed or ran out of memory).
  std::function<void()> page_ended;
};

class NativeWindow {
 public:
  // Makes the window of `config`, realised but hidden, its webview in `context` with
  // `settings`.
  NativeWindow(const WindowConfig& config, WebKitWebContext* context, WebKitSettings* settings, bool automation,
               WindowEvents events, PageBridge::CallHandler on_call);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }
  WebKitWebView* view() const { return view_; }
  PageBridge& bridge() { return *bridge_; }
  WindowMenus& menus() { return *menus_; }

  void load(const std::string& address);
  // Brings visibility, frame, focus and the page's theme in line with `state`.
  void apply(const Window::State& state);
  // The light or dark variant of the desktop's theme for the frame and the menus.
  void set_appearance(std::optional<Theme> appearance);

 private:
  void set_page_theme(std::optional<Theme> theme);

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);

  std::string label_;
  WindowEvents events_;
  // Declared first, so destroyed last: the members below are parts of it.
  WidgetRef window_;
  GtkWidget* box_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<PageBridge> bridge_;
  StyleSheetRef theme_sheet_;
  std::unique_ptr<WindowMenus> menus_;
  Window::State applied_;
  // When the page last ended by itself: one that ends again soon after is not reloaded.
  std::optional<std::chrono::steady_clock::time_point> page_ended_at_;
};

}  // namespace postwren::platform::shell::gtk
