// A bridge in a process of its own, for tests that press it against its descriptor
// limit without pressing the test process:
//
//   bridge_host <spare descriptors>
//
// lowers its own descriptor limit to what it has open plus <spare>, installs the plugin
// "demo" with a sparse file "big.js" of 64 MiB, starts a bridge with the default limits
// and the tool routes on a port of 127.0.0.1 that the system picks, writes
// "ready <port>" on standard output and logs to standard error. Then it stands in for
// the rest of the program, whose own files need descriptors, with one command a line
// on standard input, answered on standard output:
//
//   open <n>           opens n more files and keeps them open: "opened <n>", or
//                      "open failed after <k>: <error>" (the k it opened stay open)
//   open-all-but <n>   opens files until only n descriptors are free: "opened <k>"
//   close              closes the files it opened: "closed"
//
// It runs until standard input ends.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "bridge/http_routes.hpp"
#include "bridge/manager/handle.hpp"
#include "bridge/tool_routes.hpp"
#include "plugin_files.hpp"
#include "test_support/headless_app.hpp"

namespace {

using namespace std::chrono_literals;
using namespace postwren;

// The open descriptors, the one that lists them included.
std::size_t open_descriptors() {
  std::error_code ec;
  std::size_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// The files the "open" commands opened.
class HeldFiles {
 public:
  ~HeldFiles() { close_all(); }

  std::string open(std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) return "open failed after " + std::to_string(k) + ": " + std::strerror(errno);
      fds_.push_back(fd);
    }
    return "opened " + std::to_string(n);
  }

  // Counting the open descriptors takes one, which is free again afterwards.
  std::string open_all_but(std::size_t free, std::size_t limit) {
    std::size_t k = 0;
    for (; open_descriptors() - 1 + free < limit; ++k) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) return "open failed after " + std::to_string(k) + ": " + std::strerror(errno);
      fds_.push_back(fd);
    }
    return "opened " + std::to_string(k);
  }

  void close_all() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }

 private:
  std::vector<int> fds_;
};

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
  const auto plugin = app.data_dir() / "plugins" / "demo";
  std::filesystem::create_directories(plugin);
  std::ofstream(plugin / "adapter.iife.js") << "globalThis.demo = 1;";
  std::ofstream(plugin / "big.js").close();
  std::filesystem::resize_file(plugin / "big.js", 64u << 20);

  bridge::manager::BridgeOptions options;
  options.default_port = 0;
  options.timings.connection.handshake = 10s;
  options.timings.connection.hello = 10s;
  options.http_routes =
      bridge::http_routes::chain({bridge::tool_routes::try_serve,
                                  bridge::http_routes::route_table(bridge::plugin_files(app.data_dir() / "plugins"))});
  auto bridge = bridge::manager::ExtensionBridgeHandle::create(0, "test-pairing-token", std::move(options));
  if (auto started = bridge->start(app.handle()); !started) {
    std::cerr << started.error() << "\n";
    return 1;
  }

  std::cout << "ready " << bridge->status().port << std::endl;
  HeldFiles held;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.starts_with("open-all-but ")) {
      std::cout << held.open_all_but(std::stoul(line.substr(13)), limit.rlim_cur) << std::endl;
    } else if (line.starts_with("open ")) {
      std::cout << held.open(std::stoul(line.substr(5))) << std::endl;
    } else if (line == "close") {
      held.close_all();
      std::cout << "closed" << std::endl;
    }
  }
  return 0;
}
