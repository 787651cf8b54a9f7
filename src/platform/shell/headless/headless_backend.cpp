#include "platform/shell/headless/headless_backend.hpp"

#include <unistd.h>

#include <thread>

#include "base/base64.hpp"
#include "base/json/text_writer.hpp"
#include "base/json/value.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/headless/line_splitter.hpp"
#include "platform/shell/headless/request_id.hpp"

namespace postwren::platform::shell {

HeadlessBackend::HeadlessBackend(Options options) : options_(options) {}

HeadlessBackend::~HeadlessBackend() = default;

int HeadlessBackend::run_loop(std::function<void()> on_ready) {
  post(std::move(on_ready));
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      while (true) {
        if (quitting_) return exit_code_;
        // Timers whose time has come join the queue first.
        const auto now = std::chrono::steady_clock::now();
        while (!timers_.empty() && timers_.begin()->first <= now) {
          queue_.push_back(std::move(timers_.begin()->second));
          timers_.erase(timers_.begin());
        }
        if (!queue_.empty()) break;
        if (timers_.empty()) {
          queue_cv_.wait(lock);
        } else {
          queue_cv_.wait_until(lock, timers_.begin()->first);
        }
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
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

std::expected<void, ShellError> HeadlessBackend::open_window(Window& window) {
  std::lock_guard lock(record_mutex_);
  if (fail_windows_) return std::unexpected(ShellError{"window creation failed: " + window.label()});
  return {};
}

void HeadlessBackend::close_window(Window&) {}

std::expected<void, ShellError> HeadlessBackend::apply_window_state(Window& window) {
  std::lock_guard lock(record_mutex_);
  if (fail_changes_) return std::unexpected(ShellError{"window change failed: " + window.label()});
  return {};
}

std::expected<void, ShellError> HeadlessBackend::request_window(Window& window, WindowRequest request) {
  {
    std::lock_guard lock(record_mutex_);
    if (fail_changes_) return std::unexpected(ShellError{"window change failed: " + window.label()});
    if (request == WindowRequest::StartDragging) drags_.push_back(window.label());
  }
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

std::vector<std::string> HeadlessBackend::drags() const {
  std::lock_guard lock(record_mutex_);
  return drags_;
}

std::expected<void*, ShellError> HeadlessBackend::native_window(const Window& window) {
  std::lock_guard lock(record_mutex_);
  if (native_window_error_) return std::unexpected(*native_window_error_);
  if (null_native_window_) return nullptr;
  return const_cast<Window*>(&window);
}

std::expected<void, ShellError> HeadlessBackend::apply_native_appearance(Window& window) {
  return apply_window_state(window);
}

std::expected<void, ShellError> HeadlessBackend::popup_menu(const Menu& menu, Window& window) {
  std::lock_guard lock(record_mutex_);
  if (fail_menus_) return std::unexpected(ShellError{"menu popup failed"});
  popups_.push_back(Popup{window.label(), menu});
  return {};
}

std::expected<void, ShellError> HeadlessBackend::write_clipboard(const std::string& text,
                                                                 const std::optional<std::string>& html) {
  std::lock_guard lock(record_mutex_);
  if (fail_clipboard_) return std::unexpected(ShellError{"clipboard unavailable"});
  clipboard_ = ClipboardContent{text, html};
  return {};
}

std::expected<std::string, ShellError> HeadlessBackend::read_clipboard_text() {
  std::lock_guard lock(record_mutex_);
  if (fail_clipboard_) return std::unexpected(ShellError{"clipboard unavailable"});
  return clipboard_.text;
}

HeadlessBackend::ClipboardContent HeadlessBackend::clipboard() const {
  std::lock_guard lock(record_mutex_);
  return clipboard_;
}

std::vector<HeadlessBackend::Popup> HeadlessBackend::popups() const {
  std::lock_guard lock(record_mutex_);
  return popups_;
}

void HeadlessBackend::register_uri_scheme(const std::string& scheme, SchemeHandler handler) {
  std::lock_guard lock(record_mutex_);
  schemes_[scheme] = std::move(handler);
}

std::optional<SchemeResponse> HeadlessBackend::request_page(const std::string& url) const {
  SchemeHandler handler;
  {
    std::lock_guard lock(record_mutex_);
    auto it = schemes_.find(url.substr(0, url.find(':')));
    if (it == schemes_.end()) return std::nullopt;
    handler = it->second;
  }
  return handler(url);
}

void HeadlessBackend::fail_clipboard(bool fail) {
  std::lock_guard lock(record_mutex_);
  fail_clipboard_ = fail;
}

void HeadlessBackend::fail_native_window(std::optional<ShellError> error) {
  std::lock_guard lock(record_mutex_);
  native_window_error_ = std::move(error);
}

void HeadlessBackend::null_native_window(bool null) {
  std::lock_guard lock(record_mutex_);
  null_native_window_ = null;
}

std::expected<void, ShellError> HeadlessBackend::deliver_event(const Window& window, std::string_view event,
                                                               const std::string& payload_json) {
  {
    std::lock_guard lock(record_mutex_);
    if (fail_events_) return std::unexpected(ShellError{"event delivery failed"});
    delivered_.push_back(DeliveredEvent{window.label(), std::string(event), payload_json});
  }
  if (options_.channel && window.label() == "main") {
    write_line({"{\"event\":", base::json::write_compact_lossy(Value(std::string(event))),
                ",\"payload\":", payload_json, "}"});
  }
  return {};
}

std::expected<void, ShellError> HeadlessBackend::set_app_menu(const Menu& menu) {
  std::lock_guard lock(record_mutex_);
  if (fail_menus_) return std::unexpected(ShellError{"menu creation failed"});
  app_menu_ = menu;
  return {};
}

std::expected<void, ShellError> HeadlessBackend::create_tray(const TrayConfig& config) {
  std::lock_guard lock(record_mutex_);
  if (fail_tray_) return std::unexpected(ShellError{"tray icon creation failed"});
  tray_ = config;
  return {};
}

std::expected<void, ShellError> HeadlessBackend::set_tray_menu(const std::string&, const Menu& menu) {
  std::lock_guard lock(record_mutex_);
  if (fail_tray_ || !tray_) return std::unexpected(ShellError{"tray menu update failed"});
  tray_->menu = menu;
  return {};
}

void HeadlessBackend::fail_menus(bool fail) {
  std::lock_guard lock(record_mutex_);
  fail_menus_ = fail;
}

void HeadlessBackend::fail_tray(bool fail) {
  std::lock_guard lock(record_mutex_);
  fail_tray_ = fail;
}

std::optional<Menu> HeadlessBackend::native_app_menu() const {
  std::lock_guard lock(record_mutex_);
  return app_menu_;
}

std::optional<TrayConfig> HeadlessBackend::native_tray() const {
  std::lock_guard lock(record_mutex_);
  return tray_;
}

void HeadlessBackend::after_setup(AppHandle& app) {
  if (!options_.channel) return;
  // The reader may be blocked in read() when the program exits for another reason;
  // it holds nothing that needs cleaning up.
  std::thread([this, app] { read_requests(app); }).detach();
}

void HeadlessBackend::read_requests(AppHandle app) {
  LineSplitter lines;
  const std::function<void(std::string)> on_line = [&](std::string line) { handle_line(app, line); };
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(options_.input_fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.feed(std::string_view(chunk, static_cast<std::size_t>(n)), on_line);
  }
  if (auto rest = lines.take_rest(); !rest.empty()) handle_line(app, rest);

  // End of input: the window closes once every call has its reply.
  {
    std::unique_lock lock(pending_mutex_);
    pending_cv_.wait(lock, [&] { return pending_ == 0; });
  }
  // The channel was the page: nobody is left to ask about unsaved work.
  app.run_on_main_thread([app] {
    if (auto main = app.get_window("main")) main->close_without_asking();
  });
}

void HeadlessBackend::handle_line(AppHandle& app, const std::string& raw) {
  std::string_view line = raw;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;

  auto reply_error = [&](std::string_view id, const std::string& message) {
    write_line({"{\"id\":", id, ",\"err\":", base::json::write_compact_lossy(Value(message)), "}"});
  };
  // The reply carries the id as the request wrote it, not as parsed and written again,
  // also when the rest of the request cannot be read.
  const std::string id(written_id(line).value_or("null"));
  auto request = base::json::parse_value(line);
  if (!request) return reply_error(id, "invalid request: " + request.error().message());
  if (!request->is_object()) return reply_error(id, "invalid request: expected a JSON object");
  if (!request->contains("cmd") || !(*request)["cmd"].is_string()) {
    return reply_error(id, "invalid request: missing string member `cmd`");
  }

  Invocation call;
  call.command = (*request)["cmd"].get<std::string>();
  if (request->contains("bytes")) {
    const Value& encoded = (*request)["bytes"];
    if (!encoded.is_string()) return reply_error(id, "invalid request: `bytes` must be a Base64 string");
    auto decoded = base::base64::decode(encoded.get<std::string>());
    if (!decoded) return reply_error(id, "invalid request: `bytes`: " + decoded.error());
    call.payload = Bytes{std::move(*decoded)};
  } else {
    call.payload = request->contains("args") ? (*request)["args"] : Value::object();
  }

  {
    std::lock_guard lock(pending_mutex_);
    ++pending_;
  }
  call.reply = std::make_shared<ReplySlot>([this, id](bool ok, std::string json) {
    write_line({"{\"id\":", id, ok ? ",\"ok\":" : ",\"err\":", json, "}"});
    {
      std::lock_guard lock(pending_mutex_);
      --pending_;
    }
    pending_cv_.notify_all();
  });
  app.run_on_main_thread([app, call = std::move(call)]() mutable {
    call.window = app.get_window("main");
    // The channel is the main window's page, the one the asset table serves.
    const std::string page = asset_url(call.window ? call.window->config().url : "index.html");
    app.invoke_from_operator(std::move(call), page);
  });
}

void HeadlessBackend::write_line(std::initializer_list<std::string_view> parts) {
  std::lock_guard lock(output_mutex_);
  for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), options_.output);
  std::fputc('\n', options_.output);
  std::fflush(options_.output);
}

std::vector<HeadlessBackend::DeliveredEvent> HeadlessBackend::delivered_events() const {
  std::lock_guard lock(record_mutex_);
  return delivered_;
}

void HeadlessBackend::fail_window_creation(bool fail) {
  std::lock_guard lock(record_mutex_);
  fail_windows_ = fail;
}

void HeadlessBackend::fail_window_changes(bool fail) {
  std::lock_guard lock(record_mutex_);
  fail_changes_ = fail;
}

void HeadlessBackend::fail_event_delivery(bool fail) {
  std::lock_guard lock(record_mutex_);
  fail_events_ = fail;
}

}  // namespace postwren::platform::shell
