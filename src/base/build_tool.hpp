// Helpers of the build tools (programs the build runs to generate sources): a failure
// ends the tool with a message naming it, so the build stops there.
#pragma once

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/fs.hpp"

namespace postwren::base::build_tool {

[[noreturn]] inline void fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
  std::exit(1);
}

inline std::string read_or_fail(const std::filesystem::path& path) {
  auto bytes = fs::read_regular_file(path);
  if (!bytes) fail(path.string() + ": " + bytes.error().message());
  return std::move(*bytes);
}

inline void write_or_fail(const std::filesystem::path& path, std::string_view data) {
  if (auto written = fs::write_atomic(path, data); !written) fail(path.string() + ": " + written.error().message());
}

}  // namespace postwren::base::build_tool
