/*
 * Stands between the shell and another backend, `target_`: a call is noted for the test, or
 * refused when the test has switched on a failure, and otherwise passed on. A refused call returns
 * its error before it is recorded and never reaches `target_`. Records are made before forwarding,
 * so they show what was asked for, even if `target_` then fails. The mutex guards the records and
 * switches and is released before `target_` is called, so a call back into this object does not
 * meet a lock held by its own thread. The accessors return copies, which later calls do not
 * change.
 */
#include "test_support/recording_backend.hpp"

#include "platform/shell/window.hpp"

namespace postwren::test_support {

using platform::shell::SchemeHandler;
using platform::shell::SchemeResponse;
using platform::shell::TrayConfig;

std::vector<RecordingBackend::DeliveredEvent> RecordingBackend::delivered_events() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

std::optional<platform::shell::Menu> RecordingBackend::native_app_menu() const {
  std::lock_guard lock(mutex_);
  return app_menu_;
}

std::optional<TrayConfig> RecordingBackend::native_tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

RecordingBackend::ClipboardContent RecordingBackend::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

std::vector<RecordingBackend::Popup> RecordingBackend::popups() const {
  std::lock_guard lock(mutex_);
  return popups_;
}

std::vector<std::string> RecordingBackend::drags() const {
  std::lock_guard lock(mutex_);
  return drags_;
}

// Plays the part of a page load: looks up the handler by the URL's scheme and returns its answer,
// or nothing when no handler was registered for it.
std::optional<SchemeResponse> RecordingBackend::request_page(const std::string& url) const {
  SchemeHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = schemes_.find(url.substr(0, url.find(':')));
    if (it == schemes_.end()) return std::nullopt;
    // Copied out so that it runs without the lock: the handler may use this backend, and
    // registering the scheme again meanwhile cannot destroy it.
    handler = it->second;
  }
  return handler(url);
}

void RecordingBackend::fail_window_creation(bool fail) { set_locked(fail_windows_, fail); }
// One switch for three calls: `apply_window_state`, `request_window` and
// `apply_native_appearance`.
void RecordingBackend::fail_window_changes(bool fail) { set_locked(fail_changes_, fail); }
void RecordingBackend::fail_event_delivery(bool fail) { set_locked(fail_events_, fail); }
// Replaces the earlier set of labels; an empty set ends these failures. `fail_event_delivery`
// works independently of it and covers every window.
void RecordingBackend::fail_event_delivery_to(std::set<std::string> windows) {
  set_locked(fail_events_to_, std::move(windows));
}
void RecordingBackend::fail_menus(bool fail) { set_locked(fail_menus_, fail); }
void RecordingBackend::fail_tray(bool fail) { set_locked(fail_tray_, fail); }
void RecordingBackend::fail_clipboard(bool fail) { set_locked(fail_clipboard_, fail); }
// The given error is returned as it is by `native_window` until nullopt is set.
void RecordingBackend::fail_native_window(std::optional<ShellError> error) {
  set_locked(native_window_error_, std::move(error));
}
void RecordingBackend::null_native_window(bool null) { set_locked(null_native_window_, null); }

int RecordingBackend::run_loop(std::function<void()> on_ready) { return target_.run_loop(std::move(on_ready)); }

void RecordingBackend::post(std::function<void()> task) { target_.post(std::move(task)); }

void RecordingBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  target_.post_after(delay, std::move(task));
}

void RecordingBackend::quit(int code) { target_.quit(code); }

std::expected<void, platform::shell::ShellError> RecordingBackend::open_window(Window& window) {
  {
    std::lock_guard lock(mutex_);
    if (fail_windows_) return std::unexpected(ShellError{"window creation failed: " + window.label()});
  }
  return target_.open_window(window);
}

void RecordingBackend::close_window(Window& window) { target_.close_window(window); }

std::expected<void, platform::shell::ShellError> RecordingBackend::apply_window_state(Window& window) {
  {
    std::lock_guard lock(mutex_);
    if (fail_changes_) return std::unexpected(ShellError{"window change failed: " + window.label()});
  }
  return target_.apply_window_state(window);
}

std::expected<void, platform::shell::ShellError> RecordingBackend::request_window(
    Window& window, platform::shell::WindowRequest request) {
  {
    std::lock_guard lock(mutex_);
    if (fail_changes_) return std::unexpected(ShellError{"window change failed: " + window.label()});
    // Only drags are recorded; other requests are just passed on. The label is stored, not the
    // window, so the record outlives it.
    if (request == platform::shell::WindowRequest::StartDragging) drags_.push_back(window.label());
  }
  return target_.request_window(window, request);
}

std::expected<void*, platform::shell::ShellError> RecordingBackend::native_window(const Window& window) {
  {
    std::lock_guard lock(mutex_);
    if (native_window_error_) return std::unexpected(*native_window_error_);
    // A success that holds a null pointer, unlike the error above, which wins when both are set.
    if (null_native_window_) return nullptr;
  }
  return target_.native_window(window);
}

std::expected<void, platform::shell::ShellError> RecordingBackend::apply_native_appearance(Window& window) {
  {
    std::lock_guard lock(mutex_);
    if (fail_changes_) return std::unexpected(ShellError{"window change failed: " + window.label()});
  }
  return target_.apply_native_appearance(window);
}

std::expected<void, platform::shell::ShellError> RecordingBackend::set_app_menu(const Menu& menu) {
  {
    std::lock_guard lock(mutex_);
    if (fail_menus_) return std::unexpected(ShellError{"menu creation failed"});
    // Holds only the latest menu; a refused call leaves the one before it in place.
    app_menu_ = menu;
  }
  return target_.set_app_menu(menu);
}

std::expected<void, platform::shell::ShellError> RecordingBackend::popup_menu(const Menu& menu, Window& window) {
  {
    std::lock_guard lock(mutex_);
    if (fail_menus_) return std::unexpected(ShellError{"menu popup failed"});
    // Popups accumulate in call order, whereas the application menu is overwritten.
    popups_.push_back(Popup{window.label(), menu});
  }
  return target_.popup_menu(menu, window);
}

std::expected<void, platform::shell::ShellError> RecordingBackend::create_tray(const TrayConfig& config) {
  {
    std::lock_guard lock(mutex_);
    if (fail_tray_) return std::unexpected(ShellError{"tray icon creation failed"});
    tray_ = config;
  }
  return target_.create_tray(config);
}

std::expected<void, platform::shell::ShellError> RecordingBackend::set_tray_menu(const std::string& tray_id,
                                                                                 const Menu& menu) {
  {
    std::lock_guard lock(mutex_);
    // Without a tray recorded by `create_tray` there is no menu to replace, so this fails even
    // with the switch off. The id is not compared here, only passed on.
    if (fail_tray_ || !tray_) return std::unexpected(ShellError{"tray menu update failed"});
    tray_->menu = menu;
  }
  return target_.set_tray_menu(tray_id, menu);
}

std::expected<void, platform::shell::ShellError> RecordingBackend::write_clipboard(
    const std::string& text, const std::optional<std::string>& html) {
  {
    std::lock_guard lock(mutex_);
    if (fail_clipboard_) return std::unexpected(ShellError{"clipboard unavailable"});
    // Replaces text and HTML together, so a write without HTML clears the HTML of the one before.
    clipboard_ = ClipboardContent{text, html};
  }
  return target_.write_clipboard(text, html);
}

std::expected<std::string, platform::shell::ShellError> RecordingBackend::read_clipboard_text() {
  {
    std::lock_guard lock(mutex_);
    // The same switch fails reads and writes. A read that goes through is answered by `target_`,
    // not from the recorded content.
    if (fail_clipboard_) return std::unexpected(ShellError{"clipboard unavailable"});
  }
  return target_.read_clipboard_text();
}

bool RecordingBackend::has_native_dialogs() const { return target_.has_native_dialogs(); }

std::optional<platform::shell::FilePath> RecordingBackend::pick_folder() { return target_.pick_folder(); }

std::optional<platform::shell::FilePath> RecordingBackend::pick_file(const platform::shell::FileDialog& dialog) {
  return target_.pick_file(dialog);
}

void RecordingBackend::register_uri_scheme(const std::string& scheme, SchemeHandler handler) {
  {
    std::lock_guard lock(mutex_);
    // Copied first, because the handler is moved into `target_` below. Registering a scheme again
    // replaces its handler.
    schemes_[scheme] = handler;
  }
  target_.register_uri_scheme(scheme, std::move(handler));
}

std::expected<void, platform::shell::ShellError> RecordingBackend::deliver_event(const Window& window,
                                                                                 std::string_view event,
                                                                                 const std::string& payload_json) {
  {
    std::lock_guard lock(mutex_);
    // With the set {"main"}, an event for "main" fails and is not recorded, while the same event
    // for another window goes through.
    if (fail_events_ || fail_events_to_.contains(window.label())) {
      return std::unexpected(ShellError{"event delivery failed: " + window.label()});
    }
    // `event` is a view into the caller's memory, so the record keeps a string of its own.
    delivered_.push_back(DeliveredEvent{window.label(), std::string(event), payload_json});
  }
  return target_.deliver_event(window, event, payload_json);
}

// Forwarded without recording or a failure switch, as are the loop, dialog and setup calls.
std::optional<std::uint64_t> RecordingBackend::keys_handed(const Window& window) const {
  return target_.keys_handed(window);
}

void RecordingBackend::after_setup(platform::shell::AppHandle& app) { target_.after_setup(app); }

std::expected<std::string, platform::shell::ShellError> RecordingBackend::engine_version() const {
  return target_.engine_version();
}

}  // namespace postwren::test_support
