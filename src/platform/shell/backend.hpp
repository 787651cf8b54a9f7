// The native side of the shell. The headless backend runs a task queue and talks to
// its one window over JSON lines; a desktop backend runs a toolkit's loop.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/menu.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell {

class AppHandle;
class Window;

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the main loop on the calling thread until quit(); `on_ready` runs once, first,
  // inside the loop. Returns the code given to quit().
  virtual int run_loop(std::function<void()> on_ready) = 0;
  // Queues a task for the loop; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Ends the loop after the current task.
  virtual void quit(int code) = 0;

  // Native window work, on the main thread.
  virtual std::expected<void, ShellError> open_window(Window& window) = 0;
  virtual void close_window(Window& window) = 0;
  virtual std::expected<void, ShellError> apply_window_state(Window& window) = 0;

  // Native menus, on the main thread.
  virtual std::expected<void, ShellError> set_app_menu(const Menu& menu) = 0;
  virtual std::expected<void, ShellError> create_tray(const TrayConfig& config) = 0;
  virtual std::expected<void, ShellError> set_tray_menu(const std::string& tray_id, const Menu& menu) = 0;

  // Delivers an event to a window's webview; callable from any thread.
  virtual std::expected<void, ShellError> deliver_event(const Window& window, std::string_view event,
                                                        const std::string& payload_json) = 0;

  // Called once the setup hook has returned (the headless backend starts reading
  // requests then).
  virtual void after_setup(AppHandle& app) = 0;

  // The version of the web engine behind the webviews; an error where there is none
  // (the headless backend).
  virtual std::expected<std::string, ShellError> engine_version() const {
    return std::unexpected(ShellError{"this backend has no web engine"});
  }
};

}  // namespace postwren::platform::shell
