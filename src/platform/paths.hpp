// Where the program keeps its files on Linux.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace postwren::platform {

class PathResolver {
 public:
  explicit PathResolver(std::string identifier) : identifier_(std::move(identifier)) {}

  // ${XDG_DATA_HOME:-$HOME/.local/share}/<identifier>; "unknown path" when neither
  // variable gives an absolute folder. Nothing is created.
  std::expected<std::filesystem::path, std::string> app_data_dir() const;
  // <application data>/logs
  std::expected<std::filesystem::path, std::string> app_log_dir() const;

 private:
  std::string identifier_;
};

// ${TMPDIR:-/tmp}
std::filesystem::path temp_dir();

}  // namespace postwren::platform
