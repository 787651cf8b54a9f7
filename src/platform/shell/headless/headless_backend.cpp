/*
 * Runs posted tasks one at a time on the thread that calls run_loop, and answers window requests
 * by writing the new state straight back into the window. post, post_after and quit change shared
 * state under queue_mutex_ and wake the loop through queue_cv_, so other threads may call them.
 * Events and the start of input go to the channel when there is one.
 */
#include "platform/shell/headless/headless_backend.hpp"

#include "platform/shell/app.hpp"
#include "platform/shell/headless/json_lines_channel.hpp"

namespace postwren::platform::shell {

// A null channel_ is how "off" is stored; deliver_event and after_setup test for it. The channel
// must be held by a shared_ptr because start_reading calls shared_from_this.
HeadlessBackend::HeadlessBackend(Options options)
    : channel_(options.channel ? std::make_shared<JsonLinesChannel>(options.input_fd, options.output) : nullptr) {}

HeadlessBackend::~HeadlessBackend() = default;

int HeadlessBackend::run_loop(std::function<void()> on_ready) {
  // on_ready is queued like any task, so tasks posted before the loop starts run ahead of it.
  post(std::move(on_ready));
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      while (true) {
        // Checked before the queue: after quit, tasks still queued are not run.
        if (quitting_) return exit_code_;
        // Timers whose time has come join the queue first.
        const auto now = std::chrono::steady_clock::now();
        // With timers due at 40, 90 and 120 ms and the clock at 100, the first two join the queue
        // in that order and the third stays.
        while (!timers_.empty() && timers_.begin()->first <= now) {
          queue_.push_back(std::move(timers_.begin()->second));
          timers_.erase(timers_.begin());
        }
        if (!queue_.empty()) break;
        if (timers_.empty()) {
          queue_cv_.wait(lock);
        } else {
          // An earlier timer added meanwhile notifies the condition, and the next round computes a
          // new deadline. A spurious wake-up costs just one more round.
          queue_cv_.wait_until(lock, timers_.begin()->first);
        }
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, since a task may itself call post, post_after or quit, which take the
    // same mutex.
    task();
  }
}

void HeadlessBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex_);
    timers_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  }
  queue_cv_.notify_one();
}

void HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(task));
  }
  queue_cv_.notify_one();
}

void HeadlessBackend::quit(int code) {
  {
    std::lock_guard lock(queue_mutex_);
    quitting_ = true;
    exit_code_ = code;
  }
  queue_cv_.notify_all();
}

std::expected<void, ShellError> HeadlessBackend::open_window(Window&) { return {}; }

void HeadlessBackend::close_window(Window&) {}

std::expected<void, ShellError> HeadlessBackend::apply_window_state(Window&) { return {}; }

std::expected<void, ShellError> HeadlessBackend::request_window(Window& window, WindowRequest request) {
  // Each request changes one flag and passes the other on as it was: Maximize on a minimised
  // window reports (true, true).
  const auto now = window.state();
  switch (request) {
    case WindowRequest::Minimize: window.native_state_changed(now.maximized, true); break;
    case WindowRequest::Unminimize: window.native_state_changed(now.maximized, false); break;
    case WindowRequest::Maximize: window.native_state_changed(true, now.minimized); break;
    case WindowRequest::Unmaximize: window.native_state_changed(false, now.minimized); break;
    case WindowRequest::StartDragging: break;
  }
  return {};
}

std::expected<void*, ShellError> HeadlessBackend::native_window(const Window& window) {
  return const_cast<Window*>(&window);
}

std::expected<void, ShellError> HeadlessBackend::apply_native_appearance(Window& window) {
  return apply_window_state(window);
}

std::expected<void, ShellError> HeadlessBackend::deliver_event(const Window& window, std::string_view event,
                                                               const std::string& payload_json) {
  if (channel_ && window.label() == "main") channel_->write_event(event, payload_json);
  return {};
}

void HeadlessBackend::after_setup(AppHandle& app) {
  if (channel_) channel_->start_reading(app);
}

std::expected<void, ShellError> HeadlessBackend::set_app_menu(const Menu&) { return {}; }

std::expected<void, ShellError> HeadlessBackend::create_tray(const TrayConfig&) { return {}; }

std::expected<void, ShellError> HeadlessBackend::set_tray_menu(const std::string&, const Menu&) { return {}; }

std::expected<void, ShellError> HeadlessBackend::popup_menu(const Menu&, Window&) { return {}; }

std::expected<void, ShellError> HeadlessBackend::write_clipboard(const std::string& text,
                                                                 const std::optional<std::string>&) {
  // This lock is apart from the queue's, so clipboard access does not hold up the loop.
  std::lock_guard lock(clipboard_mutex_);
  clipboard_ = text;
  return {};
}

std::expected<std::string, ShellError> HeadlessBackend::read_clipboard_text() {
  std::lock_guard lock(clipboard_mutex_);
  return clipboard_;
}

void HeadlessBackend::register_uri_scheme(const std::string&, SchemeHandler) {}

}  // namespace postwren::platform::shell
