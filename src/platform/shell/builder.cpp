/*
 * Assembles the application and runs it to its end. Builder's setters gather parts until `build`
 * puts them into one AppCore, sets up the facilities and makes the menu. `run` enters the
 * backend's loop, whose first task opens the configured windows, calls the setup hook, fires Ready
 * and calls the backend's after_setup, in that order. Errors in `build` return to the caller,
 * while a failed setup hook ends the process.
 */
#include "platform/shell/builder.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/log.hpp"
#include "platform/shell/app_core.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/log_target.hpp"
#include "platform/shell/restart.hpp"

namespace postwren::platform::shell {

int App::run(RunEventHandler on_event) {
  core_->on_event = std::move(on_event);
  // Replaces the thread noted by `build`, before any task of the loop can run.
  core_->main_thread = std::this_thread::get_id();
  auto core = core_;
  int code = core_->backend->run_loop([core] {
    AppHandle app(core);
    for (const auto& config : core->context.config.windows) {
      if (!config.create) continue;
      // A window that fails to open is only logged, so the setup hook may run without it.
      if (auto w = app.create_window(config); !w) {
        base::log::error(kLogTarget, "failed to create window {}: {}", config.label, w.error().message());
      }
    }
    if (core->setup) {
      if (auto done = core->setup(app); !done) {
        std::string message = "Failed to setup app: " + done.error();
        base::log::error(kLogTarget, "{}", message);
        std::fprintf(stderr, "%s\n", message.c_str());
        // _Exit need not flush stdio and runs no destructors or atexit handlers, so the message is
        // pushed out first.
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
    core->fire(RunEvent{RunEventKind::Ready});
    core->backend->after_setup(app);
  });
  if (core_->restarting) {
    // Success replaces the process, so going past this call means failure.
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
  // The core owns the backend, so the link back is weak; a shared one would keep both alive.
  core->backend->core_ = core;
  core->close_answer_bound = close_answer_bound_;
  core->unattended_answer_bound = unattended_answer_bound_;
  // The thread that builds the application normally runs it too.
  core->main_thread = std::this_thread::get_id();
  AppHandle app(core);
  // Facilities first, so that the logger is in place when the menu is made.
  for (auto& f : core->facilities) {
    // The first failure ends the build, and later facilities are never set up.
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
