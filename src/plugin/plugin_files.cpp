/*
 * All access to a plugin's files passes through one sequence: check the id, join the path, resolve
 * links, test that the result is inside the folder, and open it. The order matters, because the
 * containment test means something only for resolved paths and a checked id. Program code gets the
 * whole content or its digest, while the route first splits its text into id and file, refuses
 * hidden names and hands back the open file.
 */
#include "plugin/plugin_files.hpp"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>

#include "base/digest.hpp"
#include "base/fs.hpp"
#include "plugin/metadata.hpp"
#include "plugin/paths.hpp"

namespace postwren::plugin::plugin_files {

namespace {

// Expects an id that has passed the id rule. The id picks the folder that containment is measured
// against, so an id such as ".." would move that boundary itself.
AppResult<base::fs::OpenFile> open_in(const std::filesystem::path& plugins_dir, std::string_view plugin_id,
                                      std::string_view relative_path) {
  const auto plugin_dir = plugins_dir / plugin_id;
  // An absolute relative_path replaces the plugin folder in the join; the containment test below
  // is what refuses it when it points elsewhere.
  auto target = paths::join(plugin_dir, relative_path);
  if (!target) return std::unexpected(AppError::plugin(target.error()));
  // The target first, so that a missing plugin reports its missing file.
  std::error_code ec;
  const auto canonical_target = std::filesystem::canonical(*target, ec);
  if (ec) return std::unexpected(AppError::plugin(ec.message()));
  const auto canonical_dir = std::filesystem::canonical(plugin_dir, ec);
  if (ec) return std::unexpected(AppError::plugin(ec.message()));
  // For the plugin "demo", "lib/../../other/a.js" resolves to a file in the folder "other" and
  // stops here, as does a link inside "demo" that leads out of it.
  if (!paths::is_within(canonical_target, canonical_dir)) {
    return std::unexpected(AppError::plugin("path traversal detected"));
  }
  // Opens the resolved path, so the name opened is the name that was compared. It is absolute, so
  // the current directory plays no part.
  auto file = base::fs::open_regular(AT_FDCWD, canonical_target.c_str(), O_RDONLY);
  if (!file) return std::unexpected(AppError::plugin(file.error().message()));
  return std::move(*file);
}

// `<plugins_dir>/<plugin_id>/<relative_path>`, opened when the id passes the plugin id
// rule and the file, links resolved, is a regular file inside the plugin folder.
AppResult<base::fs::OpenFile> open_plugin_file(const std::filesystem::path& plugins_dir, std::string_view plugin_id,
                                               std::string_view relative_path) {
  if (auto valid = metadata::validate_plugin_id(plugin_id); !valid) return std::unexpected(valid.error());
  return open_in(plugins_dir, plugin_id, relative_path);
}

// Looks at the start of each component in turn: "lib/.git/x" is cut to ".git/x" and then matches.
// "." and ".." match as well, and an empty path does not.
bool has_hidden_component(std::string_view relative_path) {
  while (true) {
    if (relative_path.starts_with('.')) return true;
    const auto slash = relative_path.find('/');
    if (slash == std::string_view::npos) return false;
    relative_path.remove_prefix(slash + 1);
  }
}

}  // namespace

AppResult<std::string> read_plugin_file(const std::filesystem::path& plugins_dir, std::string_view plugin_id,
                                        std::string_view relative_path) {
  auto file = open_plugin_file(plugins_dir, plugin_id, relative_path);
  if (!file) return std::unexpected(std::move(file.error()));
  // The size comes with the opened file, which saves a second lookup by name.
  auto bytes = base::fs::read_all(file->fd.get(), static_cast<std::size_t>(file->metadata.st_size));
  if (!bytes) return std::unexpected(AppError::plugin(bytes.error().message()));
  return std::move(*bytes);
}

AppResult<std::string> plugin_sha256(const std::filesystem::path& plugins_dir, std::string_view plugin_id,
                                     std::string_view relative_path) {
  auto bytes = read_plugin_file(plugins_dir, plugin_id, relative_path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The digest covers the raw bytes, with no check or change of encoding or line ends.
  return base::digest::sha256_hex(*bytes);
}

AppResult<base::fs::OpenFile> open_route_file(const std::filesystem::path& plugins_dir, std::string_view route_path) {
  // "demo/lib/a.js" gives the id "demo" and the file "lib/a.js"; "demo" alone gives the adapter
  // script. "demo/" does have a slash, so its relative path is empty and names the folder itself,
  // not the script.
  const auto slash = route_path.find('/');
  const std::string_view plugin_id = route_path.substr(0, slash);
  const std::string_view relative_path =
      slash == std::string_view::npos ? kAdapterScript : route_path.substr(slash + 1);
  // Judges the path as it was requested, before links are resolved. This test belongs to the
  // route; read_plugin_file does not make it.
  if (has_hidden_component(relative_path)) return std::unexpected(AppError::plugin("path traversal detected"));
  // Opened here, read by whoever sends it: a file of any size is served in pieces
  // rather than held in memory whole.
  return open_plugin_file(plugins_dir, plugin_id, relative_path);
}

}  // namespace postwren::plugin::plugin_files
