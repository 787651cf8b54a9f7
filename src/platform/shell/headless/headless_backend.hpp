// The headless backend: the main thread runs a task queue, windows exist as records,
// and, when the JSON-lines channel is on (json_lines_channel.hpp), the window "main"
// is standard input and output. It keeps nothing of what it did: the tests' recording
// backend wraps it for that.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/backend.hpp"

namespace postwren::platform::shell {

class JsonLinesChannel;

class HeadlessBackend : public Backend {
 public:
  struct Options {
    // Serve the window "main" over JSON lines on these descriptors.
    bool channel = false;
    int input_fd = 0;
    std::FILE* output = stdout;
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
  // maximising takes effect at once. A drag has nothing to move.
  std::expected<void, ShellError> request_window(Window& window, WindowRequest request) override;
  // A headless window's native object is its own record.
  std::expected<void*, ShellError> native_window(const Window& window) override;
  std::expected<void, ShellError> apply_native_appearance(Window& window) override;
  // Events for the window "main" go out on the channel; the other windows have no page.
  std::expected<void, ShellError> deliver_event(const Window& window, std::string_view event,
                                                const std::string& payload_json) override;
  void after_setup(AppHandle& app) override;
  // Menus and the tray have no native side to show them.
  std::expected<void, ShellError> set_app_menu(const Menu& menu) override;
  std::expected<void, ShellError> create_tray(const TrayConfig& config) override;
  std::expected<void, ShellError> set_tray_menu(const std::string& tray_id, const Menu& menu) override;
  std::expected<void, ShellError> popup_menu(const Menu& menu, Window& window) override;
  // The program's own clipboard: plain text written is read back.
  std::expected<void, ShellError> write_clipboard(const std::string& text,
                                                  const std::optional<std::string>& html) override;
  std::expected<std::string, ShellError> read_clipboard_text() override;
  // Without webviews nobody asks for pages.
  void register_uri_scheme(const std::string& scheme, SchemeHandler handler) override;

 private:
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
  bool quitting_ = false;
  int exit_code_ = 0;

  std::mutex clipboard_mutex_;
  std::string clipboard_;

  // Shared with the channel's reader thread; none when the channel is off.
  const std::shared_ptr<JsonLinesChannel> channel_;
};

}  // namespace postwren::platform::shell
