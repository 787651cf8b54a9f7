// Where installed plugins live, and the path rules shared by every reader of a
// plugin's files.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/errors.hpp"

namespace postwren::plugin::paths {

// <app data dir>/plugins for a given application-data folder.
std::filesystem::path plugin_dir_in(const std::filesystem::path& app_data_dir);

// `base` joined with the relative text as path joining does (an absolute text
// replaces `base`). A text holding a NUL byte names no file and is refused with
// "file name contained an unexpected NUL byte": the operating system would silently
// cut it short.
std::expected<std::filesystem::path, std::string> join(const std::filesystem::path& base, std::string_view relative);

// Whether `inner` is `outer` or lies below it, compared component by component (so
// "/p/demo-2" is not inside "/p/demo"). Both must be canonical.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The whole text of a regular file, which must be UTF-8; the failure is the system's
// error text or "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// A path as text, with bytes that are not UTF-8 replaced by U+FFFD.
std::string display_text(const std::filesystem::path& path);

}  // namespace postwren::plugin::paths
