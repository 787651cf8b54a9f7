// Where the program keeps its files on Linux.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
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
  // The session's runtime folder for this program (sockets, the tray icon):
  // ${XDG_RUNTIME_DIR}/<identifier>, or <temporary folder>/<identifier>-<uid> when the
  // session has none. Nothing is created.
  std::filesystem::path runtime_dir() const;

 private:
  std::string identifier_;
};

// ${TMPDIR:-/tmp}
std::filesystem::path temp_dir();

// The user's home folder: $HOME when it is an absolute path.
std::optional<std::filesystem::path> home_dir();

}  // namespace postwren::platform
