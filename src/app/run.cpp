#include "app/run.hpp"

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "analytics/analytics.hpp"
#include "app/command_table.hpp"
#include "app/setup.hpp"
#include "base/log.hpp"
#include "context/context.hpp"
#include "desktop/menu_bar.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/facilities.hpp"
#include "platform/shell/headless.hpp"
#include "platform/shell/log_facility.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::app {

namespace {

namespace shell = platform::shell;

constexpr std::string_view kDeepLinkScheme = "postwren";

struct Options {
  bool headless = false;
  std::vector<std::string> deep_links;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg.starts_with(std::string(kDeepLinkScheme) + "://")) {
      options.deep_links.emplace_back(arg);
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
      .facility(std::make_shared<shell::DeepLinkFacility>(std::string(kDeepLinkScheme), options.deep_links))
      .facility(std::make_shared<shell::OpenerFacility>())
      .facility(std::make_shared<shell::ProcessFacility>())
      .facility(std::make_shared<shell::UpdaterFacility>())
      .facility(beaconry::build())
      .facility(std::make_shared<shell::LogFacility>(log_options(options.headless)))
      .menu_builder(desktop::menu_bar::build_menu)
      .on_menu_event(desktop::menu_bar::handle_menu_event)
      .setup([services](shell::AppHandle& app) { return setup_hook(app, services); })
      .invoke_handler(make_command_handler(build_command_table()));

  auto context = context::build_on_context_thread();
  auto backend = std::make_unique<shell::HeadlessBackend>(shell::HeadlessBackend::Options{.channel = true});
  auto built = builder.build(std::move(context), std::move(backend));
  if (!built) {
    std::fprintf(stderr, "error while building the application: ShellError(\"%s\")\n", built.error().message.c_str());
    return 1;
  }
  return built->run(on_run_event);
}

}  // namespace postwren::app
