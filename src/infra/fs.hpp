// File helpers shared by every writer of the program's files.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace postwren::infra::fs {

// Replaces `target` with `data` so that a crash leaves either the old or the new
// file: the bytes go to a new temporary file beside the target, are flushed to disk,
// and the temporary file is renamed over the target. The new file gets `mode`.
// The parent folder must exist.
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target, std::string_view data,
                                                  mode_t mode = 0644);

// The name of a temporary file for replacing the file `name`: ".<name>.tmp-" and 12
// random lower-case hexadecimal digits. `write_atomic` writes there first.
std::string temporary_name_for(std::string_view name);

// Whether a file name has the form of `temporary_name_for`: a crash can leave such a
// file behind, and nothing lists, exports or pushes one.
bool is_temporary_name(std::string_view name);

// Reads a whole file.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Reads a whole file that must be a regular file (symbolic links are followed). A
// folder fails with EISDIR and any other kind (a FIFO, a device, a socket) with
// `not_regular_file()`, so that reading outside input never blocks on a pipe.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path);

// The error "not a regular file".
std::error_code not_regular_file();

}  // namespace postwren::infra::fs
