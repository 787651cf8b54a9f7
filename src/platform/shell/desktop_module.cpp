#include "platform/shell/desktop_module.hpp"

#include <dlfcn.h>

#include <system_error>

namespace postwren::platform::shell {

std::expected<std::filesystem::path, ShellError> desktop_module_path() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::unexpected(
        ShellError{"cannot load the desktop backend: the program's own path is unknown: " + error.message()});
  }
  return program.parent_path() / kDesktopModuleName;
}

DesktopBackend load_desktop_backend(DesktopOptions options) {
  const auto found = desktop_module_path();
  if (!found) return std::unexpected(found.error());
  const auto& path = *found;
  // Never closed: the backend's code lives in it until the process ends. RTLD_NOW
  // reports a symbol the module misses here rather than at some later call.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return std::unexpected(ShellError{"cannot load the desktop backend: " + std::string(dlerror())});
  auto* entry = reinterpret_cast<DesktopEntryPoint>(dlsym(module, kDesktopEntryPoint));
  if (!entry) {
    return std::unexpected(
        ShellError{"cannot load the desktop backend: " + path.string() + " has no " + kDesktopEntryPoint});
  }
  return entry(std::move(options));
}

}  // namespace postwren::platform::shell
