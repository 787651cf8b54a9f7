// The native side of the shell. The headless backend runs a task queue and talks to
// its one window over JSON lines; the gtk backend runs the GTK main loop with a
// webview per window.
//
// Thread rules: run_loop, post, post_after, quit and deliver_event may be called from
// any thread (run_loop on the thread that becomes the main thread); every other
// operation runs on the main thread, and a backend carries a call made on another
// thread over to it and waits for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/file_path.hpp"
#include "platform/shell/menu.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell {

class AppCore;
class AppHandle;
class Window;

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the main loop on the calling thread until quit(); `on_ready` runs once, first,
  // inside the loop. Returns the code given to quit().
  virtual int run_loop(std::function<void()> on_ready) = 0;
  // Queues a task for the loop.
  virtual void post(std::function<void()> task) = 0;
  // Queues a task for the loop once `delay` has passed; tasks whose time has come
  // run in the order of their times.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Ends the loop after the current task.
  virtual void quit(int code) = 0;

  // Native windows.
  virtual std::expected<void, ShellError> open_window(Window& window) = 0;
  virtual void close_window(Window& window) = 0;
  // Brings the native window in line with the window's state (visibility, frame,
  // shadow, focus, theme).
  virtual std::expected<void, ShellError> apply_window_state(Window& window) = 0;
  // Hands a request to the desktop; the window's state follows through
  // Window::native_state_changed once the desktop has carried it out.
  virtual std::expected<void, ShellError> request_window(Window& window, WindowRequest request) = 0;
  virtual std::expected<void*, ShellError> native_window(const Window& window) = 0;
  virtual std::expected<void, ShellError> apply_native_appearance(Window& window) = 0;

  // Native menus.
  virtual std::expected<void, ShellError> set_app_menu(const Menu& menu) = 0;
  virtual std::expected<void, ShellError> popup_menu(const Menu& menu, Window& window) = 0;
  virtual std::expected<void, ShellError> create_tray(const TrayConfig& config) = 0;
  virtual std::expected<void, ShellError> set_tray_menu(const std::string& tray_id, const Menu& menu) = 0;

  // The system clipboard.
  virtual std::expected<void, ShellError> write_clipboard(const std::string& text,
                                                          const std::optional<std::string>& html) = 0;
  virtual std::expected<std::string, ShellError> read_clipboard_text() = 0;

  // A native folder picker and file dialog, when the backend has them: the chosen
  // folder or file, or nothing when the user cancelled. Each blocks the calling
  // thread, which must not be the main thread. Backends without dialogs answer false
  // from has_native_dialogs().
  virtual bool has_native_dialogs() const { return false; }
  virtual std::optional<FilePath> pick_folder() { return std::nullopt; }
  virtual std::optional<FilePath> pick_file(const FileDialog&) { return std::nullopt; }

  // Makes pages of `scheme` answered by `handler` (before any window loads one).
  virtual void register_uri_scheme(const std::string& scheme, SchemeHandler handler) = 0;

  // Delivers an event to a window's webview.
  virtual std::expected<void, ShellError> deliver_event(const Window& window, std::string_view event,
                                                        const std::string& payload_json) = 0;
  // How many key presses the desktop has handed to the window's page since the page
  // last said it was ready, one at a time as the page takes them; nothing where the
  // backend has no desktop keys. Main thread only (nothing elsewhere).
  virtual std::optional<std::uint64_t> keys_handed(const Window&) const { return std::nullopt; }

  // Called once the setup hook has returned (the headless backend starts reading
  // requests then).
  virtual void after_setup(AppHandle& app) = 0;

  // The version of the web engine behind the webviews; an error where there is none
  // (the headless backend).
  virtual std::expected<std::string, ShellError> engine_version() const {
    return std::unexpected(ShellError{"this backend has no web engine"});
  }

 protected:
  // The application this backend serves, for native events (clicks, page calls);
  // nothing once the application is gone.
  std::optional<AppHandle> app() const;

 private:
  friend class Builder;
  std::weak_ptr<AppCore> core_;
};

}  // namespace postwren::platform::shell
