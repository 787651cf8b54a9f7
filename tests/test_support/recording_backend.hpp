// The headless backend as tests use it: it wraps the program's own headless backend
// and passes every call on to it, recording what reached the native side (events,
// menus, the tray, the clipboard with its HTML, popups, drags, page handlers) and
// making native work fail when a test asks it to.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/backend.hpp"
#include "platform/shell/headless/headless_backend.hpp"

namespace postwren::test_support {

class RecordingBackend : public platform::shell::Backend {
 public:
  using ShellError = platform::shell::ShellError;
  using Window = platform::shell::Window;
  using Menu = platform::shell::Menu;

  // An event as a window received it.
  struct DeliveredEvent {
    std::string window;
    std::string event;
    std::string payload_json;
  };
  struct ClipboardContent {
    std::string text;
    std::optional<std::string> html;
  };
  struct Popup {
    std::string window;
    Menu menu;
  };

  explicit RecordingBackend(platform::shell::HeadlessBackend::Options options = {}) : target_(options) {}

  // What was done, in order.
  std::vector<DeliveredEvent> delivered_events() const;
  // The menus as the backend last received them.
  std::optional<Menu> native_app_menu() const;
  std::optional<platform::shell::TrayConfig> native_tray() const;
  ClipboardContent clipboard() const;
  std::vector<Popup> popups() const;
  // The labels of the windows a drag began in, in order.
  std::vector<std::string> drags() const;
  // What the handler registered for the scheme of `url` answers, as a webview asking
  // for the URL would get it; nothing when no handler serves that scheme.
  std::optional<platform::shell::SchemeResponse> request_page(const std::string& url) const;

  // Makes the next window creations, window changes or event deliveries fail; event
  // deliveries to all windows, or to the windows named.
  void fail_window_creation(bool fail);
  void fail_window_changes(bool fail);
  void fail_event_delivery(bool fail);
  void fail_event_delivery_to(std::set<std::string> windows);
  // Makes native menu and tray work fail.
  void fail_menus(bool fail);
  void fail_tray(bool fail);
  void fail_clipboard(bool fail);
  // Makes windows report no native object (nothing: they have one again).
  void fail_native_window(std::optional<ShellError> error);
  void null_native_window(bool null);

  int run_loop(std::function<void()> on_ready) override;
  void post(std::function<void()> task) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void quit(int code) override;
  std::expected<void, ShellError> open_window(Window& window) override;
  void close_window(Window& window) override;
  std::expected<void, ShellError> apply_window_state(Window& window) override;
  std::expected<void, ShellError> request_window(Window& window, platform::shell::WindowRequest request) override;
  std::expected<void*, ShellError> native_window(const Window& window) override;
  std::expected<void, ShellError> apply_native_appearance(Window& window) override;
  std::expected<void, ShellError> set_app_menu(const Menu& menu) override;
  std::expected<void, ShellError> popup_menu(const Menu& menu, Window& window) override;
  std::expected<void, ShellError> create_tray(const platform::shell::TrayConfig& config) override;
  std::expected<void, ShellError> set_tray_menu(const std::string& tray_id, const Menu& menu) override;
  std::expected<void, ShellError> write_clipboard(const std::string& text,
                                                  const std::optional<std::string>& html) override;
  std::expected<std::string, ShellError> read_clipboard_text() override;
  bool has_native_dialogs() const override;
  std::optional<platform::shell::FilePath> pick_folder() override;
  std::optional<platform::shell::FilePath> pick_file(const platform::shell::FileDialog& dialog) override;
  void register_uri_scheme(const std::string& scheme, platform::shell::SchemeHandler handler) override;
  std::expected<void, ShellError> deliver_event(const Window& window, std::string_view event,
                                                const std::string& payload_json) override;
  std::optional<std::uint64_t> keys_handed(const Window& window) const override;
  void after_setup(platform::shell::AppHandle& app) override;
  std::expected<std::string, ShellError> engine_version() const override;

 private:
  template <class T>
  void set_locked(T& member, T value) {
    std::lock_guard lock(mutex_);
    member = std::move(value);
  }

  platform::shell::HeadlessBackend target_;

  mutable std::mutex mutex_;
  std::vector<DeliveredEvent> delivered_;
  std::optional<Menu> app_menu_;
  std::optional<platform::shell::TrayConfig> tray_;
  ClipboardContent clipboard_;
  std::vector<Popup> popups_;
  std::vector<std::string> drags_;
  std::map<std::string, platform::shell::SchemeHandler> schemes_;

  bool fail_windows_ = false;
  bool fail_changes_ = false;
  bool fail_events_ = false;
  std::set<std::string> fail_events_to_;
  bool fail_menus_ = false;
  bool fail_tray_ = false;
  bool fail_clipboard_ = false;
  std::optional<ShellError> native_window_error_;
  bool null_native_window_ = false;
};

}  // namespace postwren::test_support
