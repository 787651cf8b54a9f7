// Plugin files for the browser extension: reading one file of one installed plugin
// without ever leaving its folder, the digests of plugin scripts, and the files the
// bridge's "/plugins/" route serves.
//
// No state and no locks: every call opens the file afresh, on the caller's thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "base/fs.hpp"

namespace postwren::plugin::plugin_files {

// The adapter script at the root of every plugin folder.
inline constexpr std::string_view kAdapterScript = "adapter.iife.js";

// The bytes of `<plugins_dir>/<plugin_id>/<relative_path>`. The id must pass the plugin id
// rule; the file, all links resolved, must lie inside the plugin folder ("path
// traversal detected") and be a regular file. Other failures carry the system's text.
// All failures are Plugin errors.
AppResult<std::string> read_plugin_file(const std::filesystem::path& plugins_dir, std::string_view plugin_id,
                                        std::string_view relative_path);

// The lower-case hexadecimal SHA-256 of that file; the failures of read_plugin_file.
AppResult<std::string> plugin_sha256(const std::filesystem::path& plugins_dir, std::string_view plugin_id,
                                     std::string_view relative_path);

// The file a request of the extension names with `route_path`, what follows
// "/plugins/" in its path (cut before "?" and "#"): the plugin id runs to the next "/",
// the rest is the file's relative path ("adapter.iife.js" when no "/" follows the id).
// The file is opened under the rules of read_plugin_file, for its sender to read in
// pieces; a relative path with a component that begins with "." is refused ("path
// traversal detected"), so hidden files such as ".git" or ".env" never leave the
// machine. All failures are Plugin errors.
AppResult<base::fs::OpenFile> open_route_file(const std::filesystem::path& plugins_dir, std::string_view route_path);

}  // namespace postwren::plugin::plugin_files
