#include "app/run.hpp"

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "analytics/facility.hpp"
#include "app/command_table.hpp"
#include "app/log_target.hpp"
#include "app/setup.hpp"
#include "base/log.hpp"
#include "commands/tray_actions.hpp"
#include "commands/window.hpp"
#include "context/build.hpp"
#include "context/embedded.hpp"
#include "desktop/menu_bar.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/builder.hpp"
#include "platform/shell/desktop_module.hpp"
#include "platform/shell/facilities.hpp"
#include "platform/shell/graphics_device.hpp"
#include "platform/shell/headless/headless_backend.hpp"
#include "platform/shell/log_facility.hpp"
#include "platform/shell/single_instance.hpp"
#include "platform/shell/stop_signals.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::app {

namespace {

namespace shell = platform::shell;

struct Options {
  bool headless = false;
  // Started by a WebDriver service, which drives the main window's page: this very
  // process must run, so it never hands over to a running one (later starts still hand
  // over to it).
  bool automation = false;
  // With --automation, pages are drawn as they are without it (--usual-drawing): a
  // WebDriver session otherwise keeps OpenGL compositing even without a graphics
  // device, as WebKitWebDriver's screenshot command does not always answer for a page
  // drawn directly. Benchmarks measure what a person's program draws.
  bool usual_drawing = false;
  // Everything that is not an option; deep-link URLs among them.
  std::vector<std::string> arguments;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--usual-drawing") {
      options.usual_drawing = true;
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
    case shell::RunEventKind::Ready: (void)beaconry::track_event(app, "app_started"); break;
    case shell::RunEventKind::Exit:
      (void)beaconry::track_event(app, "app_exited");
      beaconry::flush_events_blocking(app);
      break;
    case shell::RunEventKind::ExitRequested: break;
  }
}

// Whether this start handed its deep links to the program already running in the
// session, which then carries on alone; a running program that does not take them
// fails the start, which must not run beside it.
std::expected<bool, std::string> handed_over(const Options& options, const shell::Context& context) {
  if (options.automation) return false;
  const auto runtime = platform::PathResolver(context.config.identifier).runtime_dir();
  return shell::hand_over(runtime / "instance.sock", shell::DeepLinkFacility::links_in(context, options.arguments));
}

// The desktop backend, loaded from beside the program.
std::expected<std::unique_ptr<shell::Backend>, std::string> desktop_backend(const Options& options,
                                                                            const shell::Context& context) {
  const auto runtime = platform::PathResolver(context.config.identifier).runtime_dir();
  auto backend = shell::load_desktop_backend(
      {.application_name = context.config.product_name,
       .automation = options.automation,
       .runtime_dir = runtime,
       .gl_compositing = shell::has_graphics_device() || (options.automation && !options.usual_drawing)});
  if (!backend) return std::unexpected(backend.error().message());
  return std::move(*backend);
}

// Later starts hand over to this program: the person started it again to see it, so
// the main window comes to the front, and the deep links they brought reach the page.
std::unique_ptr<shell::HandoverListener> listen_for_handovers(shell::AppHandle app,
                                                              std::shared_ptr<shell::DeepLinkFacility> deep_link) {
  const auto socket = app.path().runtime_dir() / "instance.sock";
  auto listener = shell::HandoverListener::listen(socket, [app, deep_link](std::vector<std::string> urls) {
    app.run_on_main_thread([app, deep_link, urls = std::move(urls)]() mutable {
      if (auto presented = commands::window::present_main_window(app); !presented) {
        base::log::warn(kLogTarget, "a later start could not bring the main window forward: {}", presented.error());
      }
      for (const auto& url : urls) deep_link->received(app, url);
    });
  });
  if (!listener) {
    base::log::warn(kLogTarget, "deep links of later starts are not taken: {}", listener.error());
    return nullptr;
  }
  return std::move(*listener);
}

// A stop signal (the session ending, Ctrl+C, the terminal going away) takes the road
// of File › Quit with nobody to ask: the pages keep what they hold, and the exit
// handling (the analytics flush among it) runs as on any exit.
std::unique_ptr<shell::StopSignals> watch_stop_signals(shell::AppHandle app) {
  auto watcher = shell::StopSignals::watch([app](int signal) {
    base::log::info(kLogTarget, "stop signal {}: quitting with nobody to ask", signal);
    app.exit_unattended(0);
  });
  if (!watcher) {
    base::log::warn(kLogTarget, "stop signals end the program at once: {}", watcher.error());
    return nullptr;
  }
  return std::move(*watcher);
}

}  // namespace

int run(int argc, char** argv, const Services& services) {
  Options options = parse_options(argc, argv);
  auto context = context::build_on_context_thread(shell::AssetTable(context::frontend_assets()));

  std::unique_ptr<shell::Backend> backend;
  if (options.headless) {
    backend = std::make_unique<shell::HeadlessBackend>(shell::HeadlessBackend::Options{.channel = true});
  } else {
    const auto handed = handed_over(options, context);
    if (!handed) {
      std::fprintf(stderr, "postwren: already running, but the running program did not take over: %s\n",
                   handed.error().c_str());
      return 3;
    }
    if (*handed) return 0;
    auto desktop = desktop_backend(options, context);
    if (!desktop) {
      std::fprintf(stderr, "postwren: %s; start it with --headless where there is no display\n",
                   desktop.error().c_str());
      return 2;
    }
    backend = std::move(*desktop);
  }

  auto deep_link = std::make_shared<shell::DeepLinkFacility>(options.arguments);
  shell::Builder builder;
  builder.facility(std::make_shared<shell::ClipboardFacility>())
      .facility(std::make_shared<shell::DialogFacility>())
      .facility(deep_link)
      .facility(std::make_shared<shell::OpenerFacility>())
      .facility(std::make_shared<shell::ProcessFacility>())
      .facility(std::make_shared<shell::UpdaterFacility>())
      .facility(std::make_shared<shell::WindowFacility>())
      .facility(std::make_shared<shell::AppFacility>())
      .facility(beaconry::Builder(services.analytics.app_key).with_options(services.analytics.options).build())
      .facility(std::make_shared<shell::LogFacility>(log_options(options.headless)))
      .menu_builder(desktop::menu_bar::build_menu)
      .on_menu_event(desktop::menu_bar::handle_menu_event)
      .on_menu_event(commands::tray_actions::handle_menu_event)
      .setup([services](shell::AppHandle& app) { return setup_hook(app, services); })
      .invoke_handler(make_command_handler(build_command_table()));

  auto built = builder.build(std::move(context), std::move(backend));
  if (!built) {
    std::fprintf(stderr, "error while building the application: ShellError(\"%s\")\n", built.error().message().c_str());
    return 1;
  }
  // Made after the shell, so destroyed before it: no hand-over reaches a shell that is gone.
  std::unique_ptr<shell::HandoverListener> handovers;
  if (!options.headless) handovers = listen_for_handovers(built->handle(), deep_link);
  auto stop_signals = watch_stop_signals(built->handle());
  return built->run(on_run_event);
}

}  // namespace postwren::app
