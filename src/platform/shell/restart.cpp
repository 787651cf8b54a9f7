/*
 * Rebuilds the argument list from /proc, then executes /proc/self/exe over the running image, so
 * the process id stays and no code after a successful exec runs.
 */
#include "platform/shell/restart.hpp"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace postwren::platform::shell {

namespace {

// This process's arguments, as the kernel keeps them.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends in a NUL: "app\0\0-v\0" gives "app", "" and "-v", so empty arguments keep
  // their place.
  for (auto nul = all.find('\0'); nul != std::string::npos; nul = all.find('\0', start)) {
    args.push_back(all.substr(start, nul - start));
    start = nul + 1;
  }
  return args;
}

}  // namespace

std::string restart_in_place() {
  auto args = own_arguments();
  if (args.empty()) return "cannot read the program's arguments";
  std::vector<char*> argv;
  // These pointers reach into args, which must stay unchanged until the exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::syscall(SYS_close_range, 3U, ~0U, 0U);
  ::execv("/proc/self/exe", argv.data());
  return std::string("exec failed: ") + std::strerror(errno);
}

}  // namespace postwren::platform::shell
