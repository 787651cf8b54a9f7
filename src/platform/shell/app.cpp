#include "platform/shell/app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "base/json/text_writer.hpp"
#include "base/log.hpp"
#include "platform/shell/app_core.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/close_guard.hpp"
#include "platform/shell/log_target.hpp"
#include "platform/shell/restart.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::platform::shell {

namespace {

// "plugin:{facility}|{command}" taken apart; nothing for any other name.
struct FacilityCall {
  std::string_view facility;
  std::string_view command;
};

std::optional<FacilityCall> facility_call(std::string_view name) {
  if (!name.starts_with(kFacilityPrefix)) return std::nullopt;
  auto rest = name.substr(kFacilityPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return FacilityCall{rest.substr(0, bar), rest.substr(bar + 1)};
}

LocalOrigins local_origins(const Context& context, const std::vector<std::shared_ptr<Facility>>& facilities) {
  LocalOrigins local;
  if (build::kDevServer) local.base_url = context.config.build.dev_url;
  for (const auto& f : facilities) {
    if (!f->uri_scheme().empty()) local.schemes.emplace_back(f->uri_scheme());
  }
  return local;
}

}  // namespace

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
  AppHandle app(shared_from_this());
  for (auto& f : facilities) f->on_run_event(app, event);
  if (on_event) on_event(app, event);
}

void AppCore::request_exit(ExitRoad road, bool ask) {
  {
    std::lock_guard lock(mutex);
    if (exiting) return;
    if (ask) {
      if (auto pages = guard.guarded_among(labels_locked()); !pages.empty()) {
        return ask_pages_locked(road, pages);
      }
    }
    exiting = true;
    restarting = road.restart;
  }
  // Nothing in this program prevents an exit request, so the exit always follows.
  fire(RunEvent{RunEventKind::ExitRequested, road.code});
  fire(RunEvent{RunEventKind::Exit, road.code});
  backend->quit(road.code);
}

void AppCore::close_window(const std::string& label, bool ask) {
  std::shared_ptr<Window> closed;
  bool last = false;
  {
    std::lock_guard lock(mutex);
    if (ask && guard.guarded(label)) return ask_pages_locked(label, {label});
    for (auto it = windows.begin(); it != windows.end(); ++it) {
      if ((*it)->label() == label) {
        closed = *it;
        windows.erase(it);
        break;
      }
    }
    last = closed && windows.empty();
    guard.forget(label);
  }
  if (!closed) return;
  backend->close_window(*closed);
  if (last) request_exit(ExitRoad{});
}

std::expected<void, std::string> AppCore::answer_close_request(const std::string& label, std::uint64_t request_id,
                                                               CloseAnswer answer) {
  std::lock_guard lock(mutex);
  auto road = guard.answer(label, request_id, answer);
  if (!road) return std::unexpected(road.error());
  if (request_id == asked_request) {
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked_at);
    base::log::info(kLogTarget, "close request {}: window {} answered after {} ms", request_id, label, waited.count());
  }
  if (*road) take_later(std::move(**road));
  return {};
}

void AppCore::page_ended(const std::string& label) {
  std::lock_guard lock(mutex);
  auto road = guard.page_ended(label);
  if (!road) return;
  // Nobody is left to ask: what the page had unsaved is in its recovery copy.
  base::log::warn(kLogTarget, "the page of window {} ended while a close waited for it: going on without it", label);
  take_later(std::move(*road));
}

std::vector<std::string> AppCore::labels_locked() const {
  std::vector<std::string> labels;
  for (const auto& w : windows) labels.push_back(w->label());
  return labels;
}

void AppCore::ask_pages_locked(CloseRoad road, const std::vector<std::string>& pages) {
  auto question = guard.ask(std::move(road), pages);
  asked_request = question.request_id;
  asked_at = std::chrono::steady_clock::now();
  base::log::info(kLogTarget, "close request {}: {} {} window(s) before the {}", question.request_id,
                  question.unattended ? "telling" : "asking", question.windows.size(), question.reason);
  Value payload{{"requestId", question.request_id}, {"reason", question.reason}};
  if (question.unattended) payload["unattended"] = true;
  const auto bound = question.unattended ? unattended_answer_bound : close_answer_bound;
  for (const auto& w : windows) {
    if (std::ranges::find(question.windows, w->label()) == question.windows.end()) continue;
    // The close may overtake keys typed before it: the page lets them arrive first.
    if (auto keys = backend->keys_handed(*w)) {
      payload["keysHanded"] = *keys;
    } else {
      payload.erase("keysHanded");
    }
    if (auto sent = w->emit("window:close-requested", payload); !sent) {
      base::log::error(kLogTarget, "cannot ask window {} before closing: {}", w->label(), sent.error().message());
    }
  }
  std::weak_ptr<AppCore> weak = weak_from_this();
  backend->post_after(bound, [weak, id = question.request_id, bound] {
    auto core = weak.lock();
    if (!core) return;
    std::lock_guard lock(core->mutex);
    if (auto road = core->guard.bound_passed(id)) {
      base::log::warn(kLogTarget, "close request {}: no answer from a page within {} ms; going on without it", id,
                      bound.count());
      core->take_later(std::move(*road));
    }
  });
}

void AppCore::take_later(CloseRoad road) {
  std::weak_ptr<AppCore> weak = weak_from_this();
  backend->post([weak, road = std::move(road)] {
    auto core = weak.lock();
    if (!core) return;
    if (const auto* exit = std::get_if<ExitRoad>(&road)) {
      core->request_exit(*exit, false);
    } else {
      core->close_window(std::get<std::string>(road), false);
    }
  });
}

const Context& AppHandle::context() const { return core_->context; }
const PathResolver& AppHandle::path() const { return core_->paths; }
Backend& AppHandle::backend() const { return *core_->backend; }

bool AppHandle::manage_any(std::type_index type, std::any value) const {
  std::lock_guard lock(core_->mutex);
  return core_->states.emplace(type, std::move(value)).second;
}

std::any AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->states.find(type);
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
  return core_->windows;
}

std::expected<std::shared_ptr<Window>, ShellError> AppHandle::create_window(const WindowConfig& config) const {
  if (get_window(config.label)) {
    return std::unexpected(ShellError{"a window with label `" + config.label + "` already exists"});
  }
  auto window = std::make_shared<Window>(config, core_);
  if (auto opened = core_->backend->open_window(*window); !opened) return std::unexpected(opened.error());
  std::lock_guard lock(core_->mutex);
  core_->windows.push_back(window);
  return window;
}

std::expected<void, ShellError> AppHandle::emit(std::string_view event, const Value& payload) const {
  std::expected<void, ShellError> first_failure;
  for (const auto& w : windows()) {
    if (auto sent = w->emit(event, payload); !sent && first_failure) first_failure = std::move(sent);
  }
  return first_failure;
}

std::expected<void, ShellError> AppHandle::set_menu(Menu menu) const {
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
  auto core = core_.lock();
  if (!core) return std::unexpected(ShellError{"the application has ended"});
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
  if (is_main_thread()) {
    task();
  } else {
    core_->backend->post(std::move(task));
  }
}

bool AppHandle::is_main_thread() const { return std::this_thread::get_id() == core_->main_thread; }

void AppHandle::exit(int code) const {
  auto core = core_;
  core_->backend->post([core, code] { core->request_exit(ExitRoad{.code = code}); });
}

void AppHandle::exit_unattended(int code) const {
  auto core = core_;
  core_->backend->post([core, code] { core->request_exit(ExitRoad{.code = code, .unattended = true}); });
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
  core_->backend->post([core] { core->request_exit(ExitRoad{.restart = true}); });
}

Origin AppHandle::page_origin(std::string_view page_url) const {
  return classify_origin(page_url, core_->local_origins);
}

void AppHandle::invoke_from_page(Invocation invocation, std::string_view page_url) const {
  const std::string label = invocation.window ? invocation.window->label() : std::string();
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
  if (!invocation.command.starts_with(kFacilityPrefix)) return core.handler && core.handler(app, invocation);
  auto call = facility_call(invocation.command);
  if (!call) return false;
  for (auto& f : core.facilities) {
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
    if (route(*core_, self, invocation)) return;
  } catch (const std::exception& e) {
    // A fault in a handler is the call's answer, never the end of the process.
    reply->reject(std::string("internal error: ") + e.what());
    return;
  } catch (...) {
    reply->reject("internal error");
    return;
  }
  reply->reject("Command " + invocation.command + " not found");
}

std::optional<AppHandle> Backend::app() const {
  if (auto core = core_.lock()) return AppHandle(std::move(core));
  return std::nullopt;
}

int App::run(RunEventHandler on_event) {
  core_->on_event = std::move(on_event);
  core_->main_thread = std::this_thread::get_id();
  auto core = core_;
  int code = core_->backend->run_loop([core] {
    AppHandle app(core);
    for (const auto& config : core->context.config.windows) {
      if (!config.create) continue;
      if (auto w = app.create_window(config); !w) {
        base::log::error(kLogTarget, "failed to create window {}: {}", config.label, w.error().message());
      }
    }
    if (core->setup) {
      if (auto done = core->setup(app); !done) {
        std::string message = "Failed to setup app: " + done.error();
        base::log::error(kLogTarget, "{}", message);
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
    core->fire(RunEvent{RunEventKind::Ready});
    core->backend->after_setup(app);
  });
  if (core_->restarting) {
    auto failed = restart_in_place();
    base::log::error(kLogTarget, "failed to restart: {}", failed);
  }
  return code;
}

Builder& Builder::facility(std::shared_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::menu_builder(MenuBuilder builder) {
  menu_builder_ = std::move(builder);
  return *this;
}

Builder& Builder::close_answer_bound(std::chrono::milliseconds bound) {
  close_answer_bound_ = bound;
  return *this;
}

Builder& Builder::unattended_answer_bound(std::chrono::milliseconds bound) {
  unattended_answer_bound_ = bound;
  return *this;
}

Builder& Builder::on_menu_event(MenuEventHandler handler) {
  menu_handlers_.push_back(std::move(handler));
  return *this;
}

std::expected<App, ShellError> Builder::build(Context context, std::unique_ptr<Backend> backend) {
  auto core =
      std::make_shared<AppCore>(std::move(context), std::move(backend), facilities_, setup_, handler_, menu_handlers_);
  core->backend->core_ = core;
  core->close_answer_bound = close_answer_bound_;
  core->unattended_answer_bound = unattended_answer_bound_;
  // The thread that builds the application normally runs it too.
  core->main_thread = std::this_thread::get_id();
  AppHandle app(core);
  // Facilities first, so that the logger is in place when the menu is made.
  for (auto& f : core->facilities) {
    if (auto done = f->setup(app); !done) {
      return std::unexpected(ShellError{"facility " + std::string(f->name()) + ": " + done.error().message()});
    }
  }
  if (menu_builder_) {
    auto menu = menu_builder_(app);
    if (!menu) return std::unexpected(menu.error());
    if (auto set = app.set_menu(std::move(*menu)); !set) return std::unexpected(set.error());
  }
  return App(core);
}

}  // namespace postwren::platform::shell
