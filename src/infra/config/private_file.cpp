/*
 * Reads and replaces the program's private JSON files, turning file-system and JSON failures into
 * AppError. write_private calls pretty_text first and write_private_text last, so a value that
 * cannot be written as JSON leaves the folder and the old file untouched.
 */
#include "infra/config/private_file.hpp"

#include <sys/stat.h>

#include "base/fs.hpp"
#include "base/json/text_writer.hpp"
#include "base/utf8.hpp"

namespace postwren::infra::config {

AppResult<std::optional<std::string>> read_if_present(const std::filesystem::path& file) {
  struct stat st {};
  // Any failure of stat counts as no file, including a dangling symbolic link, since stat follows
  // links.
  if (::stat(file.c_str(), &st) != 0) return std::optional<std::string>{};
  auto text = base::fs::read_regular_file(file);
  if (!text) return std::unexpected(AppError::io(text.error()));
  if (!base::utf8::is_valid(*text)) return std::unexpected(AppError::io("stream did not contain valid UTF-8"));
  return std::optional<std::string>{std::move(*text)};
}

namespace detail {

AppResult<std::string> pretty_text(const base::json::Value& value) {
  auto text = base::json::write_pretty(value);
  if (!text) return std::unexpected(AppError::json(std::move(text.error())));
  return std::move(*text);
}

AppResult<void> write_private_text(const std::filesystem::path& folder, std::string_view file_name,
                                   std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // An existing folder is no error, so the error code decides, not the returned bool.
  if (ec) return std::unexpected(AppError::io(ec));
  if (auto written = base::fs::write_atomic(folder / file_name, text, 0600); !written) {
    return std::unexpected(AppError::io(written.error()));
  }
  return {};
}

}  // namespace detail

}  // namespace postwren::infra::config
