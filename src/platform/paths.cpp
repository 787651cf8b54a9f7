/*
 * Works out the program's folders from environment variables, read anew on each call. The data,
 * home and runtime lookups take a variable only when it holds an absolute path and otherwise move
 * on to their next choice; the log folder follows from the data folder and passes its error on.
 */
#include "platform/paths.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace postwren::platform {

namespace {

// An environment variable that holds an absolute path, or nothing.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::expected<std::filesystem::path, std::string> PathResolver::app_data_dir() const {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg / identifier_;
  if (auto home = home_dir()) return *home / ".local" / "share" / identifier_;
  return std::unexpected(std::string("unknown path"));
}

std::expected<std::filesystem::path, std::string> PathResolver::app_log_dir() const {
  auto data = app_data_dir();
  if (!data) return data;
  return *data / "logs";
}

std::filesystem::path PathResolver::runtime_dir() const {
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime / identifier_;
  // The user id keeps users apart in a shared temporary folder: identifier "demo" and uid 1000
  // give "/tmp/demo-1000" when TMPDIR is unset.
  return temp_dir() / (identifier_ + "-" + std::to_string(::getuid()));
}

std::optional<std::filesystem::path> home_dir() { return absolute_env("HOME"); }

std::filesystem::path temp_dir() {
  const char* value = std::getenv("TMPDIR");
  if (value && *value) return value;
  return "/tmp";
}

}  // namespace postwren::platform
