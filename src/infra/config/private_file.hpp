// The program's own JSON files in the application-data folder (settings.json,
// accounts.json): read as UTF-8 text, written pretty-printed, atomically and readable
// by their owner only, since they hold tokens and keychain markers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "base/json/value.hpp"

namespace postwren::infra::config {

// The file's text; none when its metadata cannot be read (no such file). An unreadable
// file, or one that is not UTF-8, is an Io error.
AppResult<std::optional<std::string>> read_if_present(const std::filesystem::path& file);

// Creates `folder` with its parents and replaces `folder/file_name` by the pretty JSON
// of `value`, with mode 0600; a crash leaves the old or the new file.
AppResult<void> write_private(const std::filesystem::path& folder, std::string_view file_name,
                              const base::json::Value& value);

}  // namespace postwren::infra::config
