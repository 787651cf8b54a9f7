#include "workspace/tree.hpp"

#include <algorithm>
#include <utility>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/fs.hpp"
#include "base/json/form.hpp"
#include "base/utf8.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace::tree {

namespace fs = std::filesystem;

namespace {

AppError read_dir_failed(std::error_code ec) { return AppError::path_resolution("read dir: " + ec.message()); }

// The names in a folder, in byte order; entries that cannot be read are skipped.
AppResult<std::vector<std::string>> sorted_names(const fs::path& folder) {
  auto dir = base::fs::DirStream::open(folder);
  if (!dir) return std::unexpected(read_dir_failed(dir.error()));
  std::vector<std::string> names;
  while (const dirent* e = dir->next()) names.emplace_back(e->d_name);
  std::sort(names.begin(), names.end());
  return names;
}

class TreeBuilder {
 public:
  explicit TreeBuilder(const fs::path& root) : root_(root) {
    std::error_code ec;
    canonical_root_ = fs::canonical(root, ec);
  }

  AppResult<std::vector<WorkspaceTreeNode>> list(const fs::path& folder) {
    auto names = sorted_names(folder);
    if (!names) return std::unexpected(names.error());
    std::vector<WorkspaceTreeNode> nodes;
    for (const auto& name : *names) {
      if (name.starts_with('.')) continue;
      const fs::path entry = folder / name;
      if (leaves_workspace(entry)) continue;
      struct stat st;
      const bool is_folder = ::stat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      if (!is_folder && !paths::has_markdown_extension(name)) continue;
      WorkspaceTreeNode node{base::utf8::lossy(name), paths::relative_text(entry, root_), is_folder,
                             std::nullopt, std::nullopt};
      if (!base::utf8::is_valid(name)) node.name_not_utf8 = true;
      if (is_folder) {
        auto children = enter(entry, st);
        if (!children) return std::unexpected(children.error());
        node.children = std::move(*children);
      }
      nodes.push_back(std::move(node));
    }
    return nodes;
  }

  // Lists a folder unless it is already being listed higher up (reached again
  // through a link).
  AppResult<std::vector<WorkspaceTreeNode>> enter(const fs::path& folder, const struct stat& st) {
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (std::find(open_.begin(), open_.end(), id) != open_.end()) return std::vector<WorkspaceTreeNode>{};
    open_.push_back(id);
    auto children = list(folder);
    open_.pop_back();
    return children;
  }

 private:

  // A symbolic link whose target lies outside the workspace cannot be used; one that
  // leads nowhere is listed like a file.
  bool leaves_workspace(const fs::path& entry) const {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(entry, ec))) return false;
    fs::path target = fs::canonical(entry, ec);
    if (ec) return false;
    return canonical_root_.empty() || !paths::starts_with(target, canonical_root_);
  }

  fs::path root_;
  fs::path canonical_root_;
  std::vector<std::pair<dev_t, ino_t>> open_;
};

const base::json::Form<WorkspaceTreeNode>& node_form() {
  using N = WorkspaceTreeNode;
  static const auto form = std::move(base::json::Form<N>("WorkspaceTreeNode")
                                         .required("name", &N::name)
                                         .required("relativePath", &N::relative_path)
                                         .required("isDirectory", &N::is_directory)
                                         .optional("children", &N::children)
                                         .omit_when_absent(&N::children)
                                         .optional("nameNotUtf8", &N::name_not_utf8)
                                         .omit_when_absent(&N::name_not_utf8));
  return form;
}

}  // namespace

AppResult<std::vector<WorkspaceTreeNode>> build_tree(const fs::path& root, const fs::path& folder) {
  TreeBuilder builder(root);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return builder.list(folder);  // fails with the listing's error
  return builder.enter(folder, st);
}

base::json::Value to_value(const WorkspaceTreeNode& node) { return node_form().write(node); }

}  // namespace postwren::workspace::tree

namespace postwren::base::json {

Result<workspace::tree::WorkspaceTreeNode> Reader<workspace::tree::WorkspaceTreeNode>::read(const Node& node) {
  return workspace::tree::node_form().read(node);
}

}  // namespace postwren::base::json
