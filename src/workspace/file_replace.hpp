// Replacing a file's contents so that a crash, a full disk or a failed write never
// leaves it half written.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/fs.hpp"

namespace postwren::workspace {

// The file a replacement of `path` writes and the permission bits it gets: an existing
// file keeps its bits (a new one gets 0644); a symbolic link to an existing file stays
// a link and its target is replaced, while a link that leads nowhere is itself replaced.
struct Replacement {
  std::filesystem::path target;
  mode_t mode;
};
std::expected<Replacement, std::error_code> replacement_of(const std::filesystem::path& path);

// Writes `data` to a temporary file beside the file `replacement_of(path)` names,
// flushes it and renames it over that file. The folder must exist. `before_rename` as
// for `base::fs::write_atomic`.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& path, std::string_view data,
                                                  const base::fs::BeforeRename& before_rename = {});

}  // namespace postwren::workspace
