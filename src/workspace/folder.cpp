/*
 * Turns typed paths and an optional workspace setting into folders that can be worked on, and
 * lists or extends the tree below them. The operations on the workspace get their folder through
 * `require_workspace`, and failures travel back as `AppResult` values. No state is kept between
 * calls except the JSON form, which is built once.
 */
#include "workspace/folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "base/json/form.hpp"
#include "base/utf8.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace::folder {

namespace fs = std::filesystem;

WorkspaceInfo workspace_info(const fs::path& folder) { return WorkspaceInfo{paths::path_text(folder)}; }

base::json::Value to_value(const WorkspaceInfo& info) {
  static const auto form =
      std::move(base::json::Form<WorkspaceInfo>("WorkspaceInfo").required("path", &WorkspaceInfo::path));
  return form.write(info);
}

AppResult<fs::path> require_workspace(const Workspace& workspace) {
  if (!workspace) return std::unexpected(AppError::workspace_not_selected());
  return *workspace;
}

AppResult<fs::path> resolve_typed_folder(std::string_view path, const std::optional<fs::path>& home) {
  // "~other/x" does not count as a home path and is refused further down as relative. The "/"
  // after "~" stays in the text appended: "~/x" with the home folder "/home/u" gives "/home/u/x".
  const bool from_home = path == "~" || path.starts_with("~/");
  // Joined as text: "~//x" is a folder in the home folder, not "/x".
  if (from_home && home && home->is_absolute()) return fs::path(home->native() + std::string(path.substr(1)));
  fs::path folder{std::string(path)};
  if (from_home || !folder.is_absolute()) {
    return std::unexpected(AppError::path_resolution("an absolute path is needed: " + std::string(path)));
  }
  return folder;
}

AppResult<WorkspaceInfo> check_workspace_folder(const fs::path& folder, std::string_view as_received) {
  const std::string& text = folder.native();
  // A NUL would end the path early for the system, which would look at another folder.
  struct stat st;
  if (text.find('\0') != std::string::npos || ::stat(text.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(AppError::path_resolution("not a directory: " + std::string(as_received)));
  }
  return workspace_info(folder);
}

AppResult<std::vector<tree::WorkspaceTreeNode>> list_workspace_tree(const Workspace& workspace) {
  auto folder = require_workspace(workspace);
  if (!folder) return std::unexpected(folder.error());
  return tree::build_tree(*folder);
}

AppResult<std::string> create_workspace_directory(const Workspace& workspace, std::string_view relative_path) {
  std::string_view trimmed = base::utf8::trim_whitespace(relative_path);
  // Without a character other than "/" there is no name to create, and `substr` would throw on
  // npos. Otherwise " //a/b/ " comes out as "a/b".
  const std::size_t first = trimmed.find_first_not_of('/');
  if (first == std::string_view::npos) return std::unexpected(AppError::path_resolution("invalid relative path"));
  trimmed = trimmed.substr(first, trimmed.find_last_not_of('/') - first + 1);
  std::string normalised(trimmed);
  // Done before the validation, so that "..\x" is judged as "../x".
  std::replace(normalised.begin(), normalised.end(), '\\', '/');
  if (auto valid = paths::validate_relative_path(normalised); !valid) return std::unexpected(valid.error());

  auto folder = require_workspace(workspace);
  if (!folder) return std::unexpected(folder.error());
  auto resolver = paths::Resolver::open(*folder);
  if (!resolver) return std::unexpected(resolver.error());
  // `create_directories` reports no error for a folder that is already there, so a duplicate has
  // to be caught here.
  if (paths::entry_exists(resolver->join(normalised))) {
    return std::unexpected(AppError::path_resolution("target already exists: " + normalised));
  }
  auto target = resolver->to_create(normalised);
  if (!target) return std::unexpected(target.error());
  std::error_code ec;
  fs::create_directories(*target, ec);
  if (ec) return std::unexpected(AppError::path_resolution("create directory: " + ec.message()));
  return normalised;
}

}  // namespace postwren::workspace::folder
