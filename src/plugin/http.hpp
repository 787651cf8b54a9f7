// Plugin files for the browser extension: reading one file of one installed plugin
// without ever leaving its folder, the digests of plugin scripts, and the answer of
// the bridge's "/plugins/" route.
//
// No state and no locks: every call opens the file afresh, on the caller's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "base/fs.hpp"

namespace postwren::plugin::http {

// The adapter script at the root of every plugin folder.
inline constexpr std::string_view kAdapterScript = "adapter.iife.js";
inline constexpr std::string_view kRoutePrefix = "/plugins/";

// The bytes of `<plugins_dir>/<plugin_id>/<relative_path>`. The id must pass the plugin id
// rule; the file, all links resolved, must lie inside the plugin folder ("path
// traversal detected") and be a regular file. Other failures carry the system's text.
// All failures are Plugin errors.
AppResult<std::string> read_plugin_file(const std::filesystem::path& plugins_dir, std::string_view plugin_id,
                                        std::string_view relative_path);

// The lower-case hexadecimal SHA-256 of that file; the failures of read_plugin_file.
AppResult<std::string> plugin_sha256(const std::filesystem::path& plugins_dir, std::string_view plugin_id,
                                     std::string_view relative_path);

// One HTTP answer of the bridge: a served file comes open, for its sender to read in
// pieces; its length is its size when it was opened.
struct RouteAnswer {
  std::string_view status;        // "200 OK", "404 Not Found", "500 Internal Server Error"
  std::string_view content_type;  // "application/javascript; charset=utf-8" or "text/plain; charset=utf-8"
  std::string body;               // the text of a failure
  std::optional<base::fs::OpenFile> file;
};

// The answer to a request for `path` (cut before "?" and "#"), which begins with
// "/plugins/": the plugin id runs to the next "/", the rest is the file's relative
// path ("adapter.iife.js" when no "/" follows the id). The file, opened under the
// rules of read_plugin_file, is served with the JavaScript content type whatever its
// kind; a relative path with a component that begins with "." is refused ("Plugin
// error: path traversal detected"), so hidden files such as ".git" or ".env" never
// leave the machine; every failure is "404 Not Found" with the error's display text.
// Without a plugins folder (the bridge has not been started) the answer is "500
// Internal Server Error", "app handle not available".
RouteAnswer answer_plugin_route(const std::filesystem::path* plugins_dir, std::string_view path);

}  // namespace postwren::plugin::http
