/*
 * Keeps a window's recorded state and passes the changes asked of it to the application's backend.
 * The window refers to the application core only weakly, so a call that needs the core locks that
 * reference first; once the core is gone, calls that return a result give an error and the closing
 * calls do nothing. Setters record the wanted value under the mutex and then have the backend
 * apply it, while minimising and maximising are only requested. The desktop's reports come back
 * through the native_ methods, which touch the record alone.
 */
#include "platform/shell/window.hpp"

#include "base/json/text_writer.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/app_core.hpp"
#include "platform/shell/backend.hpp"

namespace postwren::platform::shell {

// The body reads the member config_, because the parameter has already been moved from. The fields
// not set here, such as minimized and scale_factor, keep their defaults until a report or call
// changes them.
Window::Window(WindowConfig config, std::weak_ptr<AppCore> core) : config_(std::move(config)), core_(std::move(core)) {
  state_.visible = config_.visible;
  state_.decorations = config_.decorations;
  state_.shadow = config_.shadow;
  state_.focused = config_.focus;
  state_.theme = config_.theme;
  state_.maximized = config_.maximized;
  state_.width = config_.width;
  state_.height = config_.height;
}

std::expected<void, ShellError> Window::emit(std::string_view event, const Value& payload) const {
  auto core = core_.lock();
  if (!core) return std::unexpected(ShellError{"the application has ended"});
  return core->backend->deliver_event(*this, event, base::json::write_compact_lossy(payload));
}

namespace {

// Shared path of the setters. With the core gone it returns before `change` runs, so the record
// stays as it was; an error from the backend, however, leaves the new value recorded.
template <class Change>
std::expected<void, ShellError> change_window(Window& w, std::weak_ptr<AppCore>& core_ref, std::mutex& m,
                                              Window::State& state, Change change) {
  auto core = core_ref.lock();
  if (!core) return std::unexpected(ShellError{"the application has ended"});
  {
    // The lock ends before the backend is called: the mutex is not recursive, so a backend that
    // read state() on this thread would deadlock.
    std::lock_guard lock(m);
    change(state);
  }
  return core->backend->apply_window_state(w);
}

}  // namespace

std::expected<void, ShellError> Window::set_decorations(bool on) {
  return change_window(*this, core_, mutex_, state_, [&](State& s) { s.decorations = on; });
}
std::expected<void, ShellError> Window::set_shadow(bool on) {
  return change_window(*this, core_, mutex_, state_, [&](State& s) { s.shadow = on; });
}
std::expected<void, ShellError> Window::show() {
  return change_window(*this, core_, mutex_, state_, [](State& s) { s.visible = true; });
}
std::expected<void, ShellError> Window::set_focus() {
  return change_window(*this, core_, mutex_, state_, [](State& s) { s.focused = true; });
}
std::expected<void, ShellError> Window::set_theme(std::optional<Theme> theme) {
  return change_window(*this, core_, mutex_, state_, [&](State& s) { s.theme = theme; });
}

std::expected<void, ShellError> Window::request(WindowRequest request) {
  auto core = core_.lock();
  if (!core) return std::unexpected(ShellError{"the application has ended"});
  return core->backend->request_window(*this, request);
}

std::expected<void, ShellError> Window::minimize() { return request(WindowRequest::Minimize); }
std::expected<void, ShellError> Window::unminimize() { return request(WindowRequest::Unminimize); }
std::expected<void, ShellError> Window::maximize() { return request(WindowRequest::Maximize); }
std::expected<void, ShellError> Window::unmaximize() { return request(WindowRequest::Unmaximize); }
// Decides from the recorded state, so a second toggle made before the record has followed the
// first asks for the same change again.
std::expected<void, ShellError> Window::toggle_maximize() { return state().maximized ? unmaximize() : maximize(); }
std::expected<void, ShellError> Window::start_dragging() { return request(WindowRequest::StartDragging); }

// Both flags change under one lock, so state() cannot return a new one beside an old one.
void Window::native_state_changed(bool maximized, bool minimized) {
  std::lock_guard lock(mutex_);
  state_.maximized = maximized;
  state_.minimized = minimized;
}

void Window::native_size_changed(double width, double height, double scale_factor) {
  std::lock_guard lock(mutex_);
  state_.width = width;
  state_.height = height;
  state_.scale_factor = scale_factor;
}

std::optional<AppHandle> Window::app() const {
  if (auto core = core_.lock()) return AppHandle(std::move(core));
  return std::nullopt;
}

std::expected<void*, ShellError> Window::native_window() const {
  auto core = core_.lock();
  if (!core) return std::unexpected(ShellError{"the application has ended"});
  return core->backend->native_window(*this);
}

std::expected<void, ShellError> Window::set_native_appearance(std::optional<Theme> theme) {
  auto core = core_.lock();
  if (!core) return std::unexpected(ShellError{"the application has ended"});
  {
    std::lock_guard lock(mutex_);
    state_.appearance = theme;
  }
  return core->backend->apply_native_appearance(*this);
}

void Window::close() {
  if (auto core = core_.lock()) core->close_window(label());
}

void Window::page_ended() {
  if (auto core = core_.lock()) core->page_ended(label());
}

void Window::close_without_asking() {
  if (auto core = core_.lock()) core->close_window(label(), false);
}

// Returns a copy taken under the lock; it does not follow later changes.
Window::State Window::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace postwren::platform::shell
