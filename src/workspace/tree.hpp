// The folder tree of a workspace as the front end shows it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"

namespace postwren::workspace::tree {

// One entry of the tree. JSON keys "name", "relativePath", "isDirectory", then
// "children" for folders only (an empty list for an empty folder), then
// "nameNotUtf8": true for an entry whose own name is not UTF-8 (left out otherwise).
// Such a name is shown with U+FFFD in its place, and a path holding it cannot name the
// file in a command: the entry and everything below it cannot be opened by its path.
struct WorkspaceTreeNode {
  std::string name;
  std::string relative_path;  // relative to the workspace, "/" separators
  bool is_directory = false;
  std::optional<std::vector<WorkspaceTreeNode>> children;
  std::optional<bool> name_not_utf8;

  friend bool operator==(const WorkspaceTreeNode&, const WorkspaceTreeNode&) = default;
};

// The deepest level of the tree: a folder there is listed with no children (logged),
// as a reply nested deeper takes more stack to write and read than a tree is worth.
inline constexpr std::size_t kMaxTreeDepth = 256;

// The entries of the workspace folder `root`, sorted by name bytes, folders and
// Markdown files (extension exactly "md") only, hidden names (".") left out at every
// depth; a folder's node holds its own entries the same way. Links are followed when
// their target lies inside the workspace and left out otherwise (also when that
// cannot be told); a folder that is already being listed higher up (a link loop)
// appears with no children, and so does one at `kMaxTreeDepth`. Fails with "Path
// resolution failed: read dir: {error}" when any folder cannot be listed. Folders are
// opened from their parent's descriptor, so no path length limits the walk.
AppResult<std::vector<WorkspaceTreeNode>> build_tree(const std::filesystem::path& root);

base::json::Value to_value(const WorkspaceTreeNode& node);

}  // namespace postwren::workspace::tree

namespace postwren::base::json {
// Read by the same form the tree is written by (a folder's children are entries too).
template <>
struct Reader<workspace::tree::WorkspaceTreeNode> {
  static Result<workspace::tree::WorkspaceTreeNode> read(const Node& node);
};
}  // namespace postwren::base::json
