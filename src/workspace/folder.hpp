// The workspace folder: checking a chosen folder, its tree, and new sub-folders.
//
// The workspace setting itself lives in the settings; these operations take it as an
// optional folder (absent: no workspace selected, "Workspace not selected").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/json/value.hpp"
#include "workspace/tree.hpp"

namespace postwren::workspace::folder {

using Workspace = std::optional<std::filesystem::path>;

// The front end's view of the workspace. JSON {"path": text}.
struct WorkspaceInfo {
  std::string path;  // byte sequences that are not UTF-8 replaced by U+FFFD
};

WorkspaceInfo workspace_info(const std::filesystem::path& folder);
base::json::Value to_value(const WorkspaceInfo& info);

// The folder or "Workspace not selected".
AppResult<std::filesystem::path> require_workspace(const Workspace& workspace);

// The folder a path typed in by hand names. "~" and a path that begins with "~/" stand
// for the home folder `home` and are expanded. Any other relative path is refused: it
// would name another folder for every working folder the program starts in ("Path
// resolution failed: an absolute path is needed: {path}", also for "~" when there is
// no home folder). An absolute path is kept as typed.
AppResult<std::filesystem::path> resolve_typed_folder(std::string_view path,
                                                      const std::optional<std::filesystem::path>& home);

// The check a folder must pass before it is stored as the workspace: an existing folder
// (links followed). Anything else (nothing there, a file, a folder that cannot be
// looked at) fails with "Path resolution failed: not a directory: " and
// `as_received`, the path as the user gave it.
AppResult<WorkspaceInfo> check_workspace_folder(const std::filesystem::path& folder, std::string_view as_received);

// The workspace folder's own entries with their sub-trees.
AppResult<std::vector<tree::WorkspaceTreeNode>> list_workspace_tree(const Workspace& workspace);

// Creates a folder (with its missing parents) inside the workspace. The relative path
// is trimmed of white space and of "/" at both ends and "\" becomes "/"; the result is
// the normalised path (the resource the audit event names). Fails with "invalid
// relative path", "target already exists: {path}", "path escapes workspace" or
// "create directory: {error}" (after "Path resolution failed: ").
AppResult<std::string> create_workspace_directory(const Workspace& workspace, std::string_view relative_path);

}  // namespace postwren::workspace::folder
