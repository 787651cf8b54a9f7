// Replacing a file's contents so that a crash, a full disk or a failed write never
// leaves it half written.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace postwren::workspace {

// Writes `data` to a temporary file beside the target, flushes it and renames it over
// the target. An existing file keeps its permission bits (a new one gets 0644); a
// symbolic link to an existing file stays a link and its target is replaced, while a
// link that leads nowhere is itself replaced. The folder must exist.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& path, std::string_view data);

}  // namespace postwren::workspace
