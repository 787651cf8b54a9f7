/*
 * Carries out what an application handle offers, on top of one shared core that holds the context,
 * backend, facilities, windows and stored state. A page's call is first checked against its origin
 * and window, then handed to the facility it names or to the command handler, and is rejected when
 * neither takes it. The core's mutex guards the stored states, window list, application menu and
 * close guard. Exit and restart go through the backend's task queue instead of running in place.
 */
#include "platform/shell/app.hpp"

#include <exception>
#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "platform/shell/app_core.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/log_target.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::platform::shell {

namespace {

// "plugin:{facility}|{command}" taken apart; nothing for any other name.
struct FacilityCall {
  // Both views point into the name that was split and must not outlive it.
  std::string_view facility;
  std::string_view command;
};

std::optional<FacilityCall> facility_call(std::string_view name) {
  if (!name.starts_with(kFacilityPrefix)) return std::nullopt;
  auto rest = name.substr(kFacilityPrefix.size());
  // "plugin:window|show" splits at the first bar into "window" and "show".
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return FacilityCall{rest.substr(0, bar), rest.substr(bar + 1)};
}

LocalOrigins local_origins(const Context& context, const std::vector<std::shared_ptr<Facility>>& facilities) {
  LocalOrigins local;
  // Outside a development-server build the base URL stays unset, so pages from that address gain
  // no local standing through it.
  if (build::kDevServer) local.base_url = context.config.build.dev_url;
  for (const auto& f : facilities) {
    if (!f->uri_scheme().empty()) local.schemes.emplace_back(f->uri_scheme());
  }
  return local;
}

}  // namespace

// Members are initialised in the order the class declares them. `paths` and `local_origins` read
// the members and not the moved-from parameters, so `context` must be declared before both and
// `facilities` before `local_origins`.
AppCore::AppCore(Context ctx, std::unique_ptr<Backend> b, std::vector<std::shared_ptr<Facility>> f, SetupHook s,
                 CommandHandler h, std::vector<MenuEventHandler> m)
    : context(std::move(ctx)),
      paths(context.config.identifier),
      backend(std::move(b)),
      facilities(std::move(f)),
      local_origins(shell::local_origins(context, facilities)),
      setup(std::move(s)),
      handler(std::move(h)),
      menu_handlers(std::move(m)) {}

void AppCore::fire(const RunEvent& event) {
  // Needs the core to be owned by a shared pointer already; shared_from_this throws otherwise, so
  // no event can be fired from the constructor.
  AppHandle app(shared_from_this());
  for (auto& f : facilities) f->on_run_event(app, event);
  if (on_event) on_event(app, event);
}

const Context& AppHandle::context() const { return core_->context; }
const PathResolver& AppHandle::path() const { return core_->paths; }
Backend& AppHandle::backend() const { return *core_->backend; }

bool AppHandle::manage_any(std::type_index type, std::any value) const {
  std::lock_guard lock(core_->mutex);
  // An existing value of the same type is kept and the new one dropped; the result is then false.
  return core_->states.emplace(type, std::move(value)).second;
}

std::any AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->states.find(type);
  // Hands out a copy made under the lock, or an empty std::any when nothing of that type is
  // stored.
  return it == core_->states.end() ? std::any() : it->second;
}

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const {
  std::lock_guard lock(core_->mutex);
  for (auto& w : core_->windows) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Window>> AppHandle::windows() const {
  std::lock_guard lock(core_->mutex);
  // A copy of the list, so that callers such as emit can walk it without holding the lock.
  return core_->windows;
}

std::expected<std::shared_ptr<Window>, ShellError> AppHandle::create_window(const WindowConfig& config) const {
  if (get_window(config.label)) {
    return std::unexpected(ShellError{"a window with label `" + config.label + "` already exists"});
  }
  auto window = std::make_shared<Window>(config, core_);
  // The window joins the list only once the backend has opened it, so a failed open leaves no
  // entry behind.
  if (auto opened = core_->backend->open_window(*window); !opened) return std::unexpected(opened.error());
  std::lock_guard lock(core_->mutex);
  core_->windows.push_back(window);
  return window;
}

std::expected<void, ShellError> AppHandle::emit(std::string_view event, const Value& payload) const {
  std::expected<void, ShellError> first_failure;
  for (const auto& w : windows()) {
    // A failure does not stop the loop: the remaining windows still get the event. The second test
    // keeps a later failure from replacing the first.
    if (auto sent = w->emit(event, payload); !sent && first_failure) first_failure = std::move(sent);
  }
  return first_failure;
}

std::expected<void, ShellError> AppHandle::set_menu(Menu menu) const {
  // The backend goes first, so that a menu it refuses is never stored and menu() keeps giving the
  // earlier one.
  if (auto done = core_->backend->set_app_menu(menu); !done) return done;
  std::lock_guard lock(core_->mutex);
  core_->app_menu = std::move(menu);
  return {};
}

std::optional<Menu> AppHandle::menu() const {
  std::lock_guard lock(core_->mutex);
  return core_->app_menu;
}

std::expected<void, ShellError> AppHandle::popup_menu(const Menu& menu, Window& window) const {
  return core_->backend->popup_menu(menu, window);
}

std::expected<void, ShellError> AppHandle::write_clipboard(const std::string& text,
                                                           const std::optional<std::string>& html) const {
  return core_->backend->write_clipboard(text, html);
}

std::expected<std::string, ShellError> AppHandle::read_clipboard_text() const {
  return core_->backend->read_clipboard_text();
}

std::expected<std::shared_ptr<TrayIcon>, ShellError> AppHandle::create_tray(TrayConfig config) const {
  if (auto done = core_->backend->create_tray(config); !done) return std::unexpected(done.error());
  return std::make_shared<TrayIcon>(std::move(config), core_);
}

void AppHandle::menu_clicked(const std::string& item_id) const {
  AppHandle self = *this;
  for (auto& handler : core_->menu_handlers) handler(self, item_id);
}

std::expected<void, ShellError> TrayIcon::set_menu(Menu menu) {
  // The icon holds only a weak reference, so keeping one does not keep the application alive.
  auto core = core_.lock();
  if (!core) return std::unexpected(ShellError{"the application has ended"});
  // Held across the backend call, so that two threads setting menus cannot leave config_ with a
  // different menu from the one the backend took last.
  std::lock_guard lock(mutex_);
  if (auto done = core->backend->set_tray_menu(config_.id, menu); !done) return done;
  config_.menu = std::move(menu);
  return {};
}

TrayConfig TrayIcon::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void AppHandle::run_on_main_thread(std::function<void()> task) const {
  // On the main thread the task has finished when this returns; from any other thread callers
  // cannot rely on that.
  if (is_main_thread()) {
    task();
  } else {
    core_->backend->post(std::move(task));
  }
}

bool AppHandle::is_main_thread() const { return std::this_thread::get_id() == core_->main_thread; }

void AppHandle::exit(int code) const {
  auto core = core_;
  // Posted even from the main thread, unlike run_on_main_thread. The captured pointer keeps the
  // core alive for as long as the task exists.
  core_->backend->post([core, code] { core->request_exit(ExitRequest{.code = code}); });
}

void AppHandle::exit_unattended(int code) const {
  auto core = core_;
  core_->backend->post([core, code] { core->request_exit(ExitRequest{.code = code, .unattended = true}); });
}

void AppHandle::guard_close(const std::string& label, bool on) const {
  std::lock_guard lock(core_->mutex);
  core_->guard.guard(label, on);
  base::log::info(kLogTarget, "the page of window {} {} its close", label, on ? "guards" : "no longer guards");
}

std::expected<void, std::string> AppHandle::answer_close_request(const std::string& label, std::uint64_t request_id,
                                                                 CloseAnswer answer) const {
  return core_->answer_close_request(label, request_id, answer);
}

void AppHandle::restart() const {
  auto core = core_;
  core_->backend->post([core] { core->request_exit(ExitRequest{.restart = true}); });
}

Origin AppHandle::page_origin(std::string_view page_url) const {
  return classify_origin(page_url, core_->local_origins);
}

void AppHandle::invoke_from_page(Invocation invocation, std::string_view page_url) const {
  // A call without a window is checked under an empty label.
  const std::string label = invocation.window ? invocation.window->label() : std::string();
  // Only the yes or no matters here; the matching grants are not passed on to the handler.
  if (auto admitted = core_->context.access.admit(invocation.command, label, page_origin(page_url)); !admitted) {
    invocation.reply->reject(admitted.error());
    return;
  }
  dispatch(std::move(invocation));
}

void AppHandle::invoke_from_operator(Invocation invocation, std::string_view page_url) const {
  if (auto call = facility_call(invocation.command)) {
    for (auto& f : core_->facilities) {
      if (f->name() == call->facility && f->is_stand_in(call->command)) return dispatch(std::move(invocation));
    }
  }
  invoke_from_page(std::move(invocation), page_url);
}

namespace {

// Hands the call to the facility it names or to the command handler; false when
// neither takes it.
bool route(AppCore& core, AppHandle& app, Invocation& invocation) {
  // Application commands go to the handler alone. With no handler set the result is false, and
  // dispatch answers "not found".
  if (!invocation.command.starts_with(kFacilityPrefix)) return core.handler && core.handler(app, invocation);
  auto call = facility_call(invocation.command);
  if (!call) return false;
  for (auto& f : core.facilities) {
    // A facility that returns false leaves the call to any later one of the same name.
    if (f->name() == call->facility && f->handle(app, call->command, invocation)) return true;
  }
  return false;
}

}  // namespace

void AppHandle::dispatch(Invocation invocation) const {
  AppHandle self = *this;
  // Keeps the slot even when a handler moved the call away before failing.
  const auto reply = invocation.reply;
  try {
    // True means the call was taken, and its answer is then up to whoever took it.
    if (route(*core_, self, invocation)) return;
  } catch (const std::exception& e) {
    // A fault in a handler is the call's answer, never the end of the process.
    reply->reject(std::string("internal error: ") + e.what());
    // Without this return the call would also be rejected as not found.
    return;
  } catch (...) {
    reply->reject("internal error");
    return;
  }
  // Reads the command after routing, so a handler that returns false must not have moved the call
  // away.
  reply->reject("Command " + invocation.command + " not found");
}

std::optional<AppHandle> Backend::app() const {
  // The core owns the backend, so a strong reference back would keep both alive for good. Once the
  // core is gone there is no handle to give.
  if (auto core = core_.lock()) return AppHandle(std::move(core));
  return std::nullopt;
}

}  // namespace postwren::platform::shell
