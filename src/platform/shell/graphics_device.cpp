#include "platform/shell/graphics_device.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

namespace postwren::platform::shell {

namespace {

// `name` is `prefix` followed by a device number.
bool numbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  name.remove_prefix(prefix.size());
  return std::ranges::all_of(name, [](unsigned char c) { return std::isdigit(c); });
}

// Some entry of `folder` is `prefix` followed by a device number.
bool holds_numbered(const std::filesystem::path& folder, std::string_view prefix) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (numbered(entries->path().filename().native(), prefix)) return true;
  }
  return false;
}

}  // namespace

bool has_graphics_device(const std::filesystem::path& devices) {
  return holds_numbered(devices / "dri", "renderD") || holds_numbered(devices, "nvidia");
}

}  // namespace postwren::platform::shell
