// Building the application shell on a backend, with facilities registered in order,
// and running it: the main loop with its run events.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell {

// A built application that has not run yet.
class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  AppHandle handle() const { return AppHandle(core_); }

  // Runs the main loop until the application exits; returns the exit code. On Ready
  // the shell creates the declared windows marked `create` and calls the setup hook; a
  // failing hook is fatal: the message goes to standard error and the process exits
  // with code 1.
  int run(RunEventHandler on_event);

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  Builder& facility(std::shared_ptr<Facility> facility);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  Builder& menu_builder(MenuBuilder builder);
  Builder& on_menu_event(MenuEventHandler handler);
  // How long a guarded window's page has to answer a close request at all (5 s
  // unless set).
  Builder& close_answer_bound(std::chrono::milliseconds bound);
  // How long the pages have to answer an unattended exit (1.5 s unless set: the
  // program is to be gone within 2 s of a stop signal).
  Builder& unattended_answer_bound(std::chrono::milliseconds bound);

  // Builds the application on a backend, running each facility's set-up in
  // registration order.
  std::expected<App, ShellError> build(Context context, std::unique_ptr<Backend> backend);

 private:
  std::vector<std::shared_ptr<Facility>> facilities_;
  SetupHook setup_;
  CommandHandler handler_;
  MenuBuilder menu_builder_;
  std::vector<MenuEventHandler> menu_handlers_;
  std::chrono::milliseconds close_answer_bound_{5000};
  std::chrono::milliseconds unattended_answer_bound_{1500};
};

}  // namespace postwren::platform::shell
