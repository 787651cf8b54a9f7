// The program's own JSON files in the application-data folder (settings.json,
// accounts.json): read as UTF-8 text, written pretty-printed, atomically and readable
// by their owner only, since they hold tokens and keychain markers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"

namespace postwren::infra::config {

// The file's text; none when its metadata cannot be read (no such file). An unreadable
// file, one that is not a regular file (never waited on) or not UTF-8 is an Io error.
AppResult<std::optional<std::string>> read_if_present(const std::filesystem::path& file);

namespace detail {
AppResult<std::string> pretty_text(const base::json::Value& value);
AppResult<void> write_private_text(const std::filesystem::path& folder, std::string_view file_name,
                                   std::string_view text);
}  // namespace detail

// Creates `folder` with its parents and replaces `folder/file_name` by the pretty JSON
// of `value`, with mode 0600; a crash leaves the old or the new file. The text is read
// back with Record's reader first: a file that the program could not read again is
// never put in place, and the reader's error is the write's.
template <class Record>
AppResult<void> write_private(const std::filesystem::path& folder, std::string_view file_name,
                              const base::json::Value& value) {
  auto text = detail::pretty_text(value);
  if (!text) return std::unexpected(text.error());
  if (auto back = base::json::read_text<Record>(*text); !back) {
    return std::unexpected(AppError::json(std::move(back.error())));
  }
  return detail::write_private_text(folder, file_name, *text);
}

}  // namespace postwren::infra::config
