// The headless backend: the main thread runs a task queue, windows exist as records,
// and, when the JSON-lines channel is on, the window "main" is standard input and
// output: one request per input line, one reply or event per output line.
//
//   request: {"id": 7, "cmd": "read_article", "args": {"relativePath": "a.md"}}
//            {"id": 7, "cmd": "...", "bytes": "<base64>"}
//   reply:   {"id": 7, "ok": <result>}   or   {"id": 7, "err": <error>}
//   event:   {"event": "backend-ready", "payload": null}
//
// The channel is the page of the window "main" for the access checker, and its
// operator: facilities' stand-in commands (answers to dialogs the backend cannot show)
// are routed too. End of input closes the window "main" once every pending call has
// been answered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/backend.hpp"

namespace postwren::platform::shell {

class HeadlessBackend : public Backend {
 public:
  struct Options {
    // Serve the window "main" over JSON lines on these descriptors.
    bool channel = false;
    int input_fd = 0;
    std::FILE* output = stdout;
  };

  // An event as a window received it.
  struct DeliveredEvent {
    std::string window;
    std::string event;
    std::string payload_json;
  };

  explicit HeadlessBackend(Options options);
  HeadlessBackend() : HeadlessBackend(Options{}) {}
  ~HeadlessBackend() override;

  int run_loop(std::function<void()> on_ready) override;
  void post(std::function<void()> task) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void quit(int code) override;
  std::expected<void, ShellError> open_window(Window& window) override;
  void close_window(Window& window) override;
  std::expected<void, ShellError> apply_window_state(Window& window) override;
  // There is no desktop: the backend is its own window manager, and minimising or
  // maximising takes effect at once. A drag is only recorded.
  std::expected<void, ShellError> request_window(Window& window, WindowRequest request) override;
  // A headless window's native object is its own record.
  std::expected<void*, ShellError> native_window(const Window& window) override;
  std::expected<void, ShellError> apply_native_appearance(Window& window) override;
  std::expected<void, ShellError> deliver_event(const Window& window, std::string_view event,
                                                const std::string& payload_json) override;
  void after_setup(AppHandle& app) override;
  std::expected<void, ShellError> set_app_menu(const Menu& menu) override;
  std::expected<void, ShellError> create_tray(const TrayConfig& config) override;
  std::expected<void, ShellError> set_tray_menu(const std::string& tray_id, const Menu& menu) override;
  std::expected<void, ShellError> popup_menu(const Menu& menu, Window& window) override;
  std::expected<void, ShellError> write_clipboard(const std::string& text,
                                                  const std::optional<std::string>& html) override;
  std::expected<std::string, ShellError> read_clipboard_text() override;
  // Kept for request_page(); without webviews nothing else asks for the pages.
  void register_uri_scheme(const std::string& scheme, SchemeHandler handler) override;

  struct ClipboardContent {
    std::string text;
    std::optional<std::string> html;
  };
  struct Popup {
    std::string window;
    Menu menu;
  };

  // Test seams.
  std::vector<DeliveredEvent> delivered_events() const;
  // Makes the next window creations, window changes or event deliveries fail.
  void fail_window_creation(bool fail);
  void fail_window_changes(bool fail);
  void fail_event_delivery(bool fail);
  // Makes native menu and tray work fail.
  void fail_menus(bool fail);
  void fail_tray(bool fail);
  void fail_clipboard(bool fail);
  // Makes windows report no native object (nothing: they have one again).
  void fail_native_window(std::optional<ShellError> error);
  void null_native_window(bool null);
  // The menus as the backend last received them.
  std::optional<Menu> native_app_menu() const;
  std::optional<TrayConfig> native_tray() const;
  ClipboardContent clipboard() const;
  std::vector<Popup> popups() const;
  // The labels of the windows a drag began in, in order.
  std::vector<std::string> drags() const;
  // What the handler registered for the scheme of `url` answers, as a webview asking
  // for the URL would get it; nothing when no handler serves that scheme.
  std::optional<SchemeResponse> request_page(const std::string& url) const;

 private:
  void read_requests(AppHandle app);
  void handle_line(AppHandle& app, const std::string& line);
  // Writes one line made of `parts`, each as it stands (a reply's JSON text is not
  // copied into a line of its own first).
  void write_line(std::initializer_list<std::string_view> parts);

  Options options_;

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
  bool quitting_ = false;
  int exit_code_ = 0;

  mutable std::mutex record_mutex_;
  std::vector<DeliveredEvent> delivered_;
  bool fail_windows_ = false;
  bool fail_changes_ = false;
  bool fail_events_ = false;
  bool fail_menus_ = false;
  bool fail_tray_ = false;
  bool fail_clipboard_ = false;
  std::optional<ShellError> native_window_error_;
  bool null_native_window_ = false;
  ClipboardContent clipboard_;
  std::vector<Popup> popups_;
  std::vector<std::string> drags_;
  std::optional<Menu> app_menu_;
  std::optional<TrayConfig> tray_;
  std::map<std::string, SchemeHandler> schemes_;

  std::mutex output_mutex_;
  // Calls read from the channel that have not been answered yet.
  std::mutex pending_mutex_;
  std::condition_variable pending_cv_;
  int pending_ = 0;
};

}  // namespace postwren::platform::shell
