// The application's windows: the state each shows and the changes asked of it, which
// the backend carries out.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/types.hpp"

namespace postwren::platform::shell {

class AppCore;
class AppHandle;

// A window, known by its label. The native side belongs to the backend.
class Window {
 public:
  Window(WindowConfig config, std::weak_ptr<AppCore> core);

  const std::string& label() const { return config_.label; }
  const WindowConfig& config() const { return config_; }
  // The application the window belongs to; nothing once it has ended.
  std::optional<AppHandle> app() const;

  // Sends an event to this window's webview.
  std::expected<void, ShellError> emit(std::string_view event, const Value& payload) const;

  std::expected<void, ShellError> set_decorations(bool on);
  std::expected<void, ShellError> set_shadow(bool on);
  std::expected<void, ShellError> show();
  std::expected<void, ShellError> set_focus();
  // Minimising and maximising are the desktop's to carry out: the state's `minimized`
  // and `maximized` follow once it has (at once where there is no desktop).
  std::expected<void, ShellError> minimize();
  std::expected<void, ShellError> unminimize();
  std::expected<void, ShellError> maximize();
  std::expected<void, ShellError> unmaximize();
  // Maximises the window, or restores it when it is maximised.
  std::expected<void, ShellError> toggle_maximize();
  // Moves the window with the pointer while the primary button is held (a drag that
  // began on a title bar the page draws itself); nothing when no button is held.
  std::expected<void, ShellError> start_dragging();
  // Light, dark, or none to follow the system: the shell's theme of the window, which
  // its page follows.
  std::expected<void, ShellError> set_theme(std::optional<Theme> theme);
  // The native window object (a GdkWindow on the desktop), or null while the window
  // has none; an error when the window is gone.
  std::expected<void*, ShellError> native_window() const;
  // The native window's own appearance (on the desktop the dark-variant hint its
  // frame follows). Main thread only.
  std::expected<void, ShellError> set_native_appearance(std::optional<Theme> theme);
  // Closes the window; closing the last one asks the application to exit. A guarded
  // window's page is asked first (AppHandle::guard_close).
  void close();
  // Closes the window without asking its page (there is none left to ask).
  void close_without_asking();

  // What the window currently shows (kept by every backend; tests read it).
  struct State {
    bool visible = false;
    bool decorations = true;
    bool shadow = true;
    bool focused = false;
    std::optional<Theme> theme;
    std::optional<Theme> appearance;
    // As the desktop reports them.
    bool maximized = false;
    bool minimized = false;
    // The inner size in logical pixels, and physical pixels per logical one.
    double width = 0;
    double height = 0;
    double scale_factor = 1;
  };
  State state() const;

  // For backends: the desktop changed the window (its window manager maximised it, the
  // user resized it). The state follows; nothing is applied.
  void native_state_changed(bool maximized, bool minimized);
  void native_size_changed(double width, double height, double scale_factor);
  // Its page ended (the web process crashed); the backend loads it anew.
  void page_ended();

 private:
  friend class AppCore;
  std::expected<void, ShellError> request(WindowRequest request);

  WindowConfig config_;
  std::weak_ptr<AppCore> core_;
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace postwren::platform::shell
