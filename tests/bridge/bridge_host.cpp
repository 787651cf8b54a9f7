// A bridge in a process of its own, for tests that press it against its descriptor
// limit without pressing the test process:
//
//   bridge_host <spare descriptors>
//
// lowers its own descriptor limit to what it has open plus <spare>, starts a bridge
// with the default limits and the test routes on a port of 127.0.0.1 that the system
// picks, writes "ready <port>" on standard output, logs to standard error and runs
// until standard input ends.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "base/log.hpp"
#include "bridge/http_routes.hpp"
#include "bridge/manager/handle.hpp"
#include "bridge/test_http.hpp"
#include "plugin_files.hpp"
#include "test_support/headless_app.hpp"

namespace {

using namespace std::chrono_literals;
using namespace postwren;

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bridge_host <spare descriptors>\n";
    return 2;
  }
  const auto spare = static_cast<rlim_t>(std::stoi(argv[1]));

  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = open_descriptors() + spare;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;

  base::log::install(base::log::Filter{}, {std::make_shared<base::log::StreamSink>(stderr)});
  test_support::HeadlessApp app;
  if (!app.handle().create_window(platform::shell::WindowConfig{})) return 1;

  bridge::manager::BridgeOptions options;
  options.default_port = 0;
  options.timings.handshake = 10s;
  options.timings.hello = 10s;
  options.http_routes = bridge::http_routes::chain({bridge::test_http::try_handle_test_http,
                                                    bridge::http_routes::route_table(bridge::plugin_files(app.data_dir() / "plugins"))});
  auto bridge = bridge::manager::ExtensionBridgeHandle::create(0, "test-pairing-token", std::move(options));
  if (auto started = bridge.start(app.handle()); !started) {
    std::cerr << started.error() << "\n";
    return 1;
  }

  std::cout << "ready " << bridge.status().port << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
