#include "app/run.hpp"

#include <cstdio>
#include <memory>
#include <string_view>

#include "infra/log.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/headless.hpp"
#include "platform/shell/log_facility.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::app {

namespace {

namespace shell = platform::shell;

shell::Context builtin_context() {
  shell::Context ctx;
  ctx.product_name = std::string(build::kProductName);
  ctx.version = std::string(build::kVersion);
  ctx.identifier = std::string(build::kIdentifier);
  shell::WindowConfig main;
  main.label = "main";
  main.title = std::string(build::kProductName);
  main.width = 1200;
  main.height = 800;
  ctx.windows.push_back(main);
  return ctx;
}

}  // namespace

int run(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--headless") headless = true;
  }
  if (!headless) {
    std::fprintf(stderr, "postwren: this build has no desktop window; start it with --headless\n");
    return 2;
  }

  shell::LogFacility::Options log_options;
  log_options.console = stderr;  // standard output carries the IPC channel
  log_options.file_names = {std::string(build::kProductName), "postwren"};

  auto built = shell::Builder()
                   .facility(std::make_shared<shell::LogFacility>(log_options))
                   .build(builtin_context(), std::make_unique<shell::HeadlessBackend>(
                                                 shell::HeadlessBackend::Options{.channel = true}));
  if (!built) {
    std::fprintf(stderr, "error while building the application: %s\n", built.error().message.c_str());
    return 1;
  }
  return built->run([](shell::AppHandle&, const shell::RunEvent&) {});
}

}  // namespace postwren::app
