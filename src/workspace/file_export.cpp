#include "workspace/file_export.hpp"

#include <filesystem>
#include <system_error>

#include "base/base64.hpp"
#include "workspace/file_replace.hpp"

namespace postwren::workspace::file_export {

namespace fs = std::filesystem;

namespace {

// A NUL would cut the path short at every system call and name another file.
std::expected<fs::path, std::string> target_path(std::string_view file_path) {
  if (file_path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument).message());
  }
  return fs::path(std::string(file_path));
}

}  // namespace

std::expected<void, std::string> ensure_parent(std::string_view file_path) {
  auto target = target_path(file_path);
  if (!target) return std::unexpected(target.error());
  if (!target->has_parent_path()) return {};
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<void, std::string> write_text(std::string_view file_path, std::string_view content) {
  auto target = target_path(file_path);
  if (!target) return std::unexpected(target.error());
  if (auto written = replace_file(*target, content); !written) return std::unexpected(written.error().message());
  return {};
}

std::expected<void, std::string> write_base64(std::string_view file_path, std::string_view base64) {
  auto bytes = base::base64::decode(base64);
  if (!bytes) return std::unexpected(bytes.error());
  return write_text(file_path, *bytes);
}

}  // namespace postwren::workspace::file_export
