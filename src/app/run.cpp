#include "app/run.hpp"

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "analytics/lib.hpp"
#include "app/command_table.hpp"
#include "app/setup.hpp"
#include "base/log.hpp"
#include "commands/state.hpp"
#include "context/context.hpp"
#include "context/embedded.hpp"
#include "desktop/menu_bar.hpp"
#include "desktop/tray.hpp"
#include "infra/locale.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/facilities.hpp"
#include "platform/shell/headless.hpp"
#include "platform/shell/log_facility.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::app {

namespace {

namespace shell = platform::shell;

struct Options {
  bool headless = false;
  // Everything that is not an option; deep-link URLs among them.
  std::vector<std::string> arguments;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--headless") {
      options.headless = true;
    } else if (!arg.starts_with("--")) {
      options.arguments.emplace_back(arg);
    }
  }
  return options;
}

shell::LogFacility::Options log_options(bool headless) {
  shell::LogFacility::Options options;
  // In headless mode standard output carries the IPC channel.
  options.console = headless ? stderr : stdout;
  options.file_names = {std::string(build::kProductName), "postwren"};
  options.filter.default_level = base::log::Level::Info;
  options.filter.target_levels = {{std::string(base::log::kWebSocketTarget), base::log::Level::Warn}};
  return options;
}

void on_run_event(shell::AppHandle& app, const shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEventKind::Ready:
      (void)beaconry::track_event(app, "app_started");
      break;
    case shell::RunEventKind::Exit:
      (void)beaconry::track_event(app, "app_exited");
      beaconry::flush_events_blocking(app);
      break;
    case shell::RunEventKind::ExitRequested:
      break;
  }
}

// The settings' language once AppState is registered, the system's before.
std::string interface_language(const shell::AppHandle& app) {
  if (auto state = app.try_state<commands::AppState>()) {
    if (auto config = state->config.lock()) return (*config)->language;
  }
  return infra::locale::detect_system_language();
}

void on_tray_click(shell::AppHandle& app, const std::string& item_id) {
  desktop::tray::handle_menu_event(app, item_id, interface_language(app));
}

}  // namespace

int run(int argc, char** argv, const Services& services) {
  Options options = parse_options(argc, argv);
  if (!options.headless) {
    std::fprintf(stderr, "postwren: this build has no desktop window; start it with --headless\n");
    return 2;
  }

  shell::Builder builder;
  builder.facility(std::make_shared<shell::ClipboardFacility>())
      .facility(std::make_shared<shell::DialogFacility>())
      .facility(std::make_shared<shell::DeepLinkFacility>(options.arguments))
      .facility(std::make_shared<shell::OpenerFacility>())
      .facility(std::make_shared<shell::ProcessFacility>())
      .facility(std::make_shared<shell::UpdaterFacility>())
      .facility(beaconry::Builder(services.analytics.app_key).with_options(services.analytics.options).build())
      .facility(std::make_shared<shell::LogFacility>(log_options(options.headless)))
      .menu_builder(desktop::menu_bar::build_menu)
      .on_menu_event(desktop::menu_bar::handle_menu_event)
      .on_menu_event(on_tray_click)
      .setup([services](shell::AppHandle& app) { return setup_hook(app, services); })
      .invoke_handler(make_command_handler(build_command_table()));

  auto context = context::build_on_context_thread(shell::AssetTable(context::frontend_assets()));
  auto backend = std::make_unique<shell::HeadlessBackend>(shell::HeadlessBackend::Options{.channel = true});
  auto built = builder.build(std::move(context), std::move(backend));
  if (!built) {
    std::fprintf(stderr, "error while building the application: ShellError(\"%s\")\n", built.error().message.c_str());
    return 1;
  }
  return built->run(on_run_event);
}

}  // namespace postwren::app
