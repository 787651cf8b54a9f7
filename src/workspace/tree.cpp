#include "workspace/tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/json/form.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "workspace/folder_cursor.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace::tree {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::workspace::tree";

AppError read_dir_failed(std::error_code ec) { return AppError::path_resolution("read dir: " + ec.message()); }

// Walks the tree with a list of its own of the folders being listed, each one's
// entries in byte order, so that its depth costs no stack and no descriptors.
class TreeBuilder {
 public:
  explicit TreeBuilder(const fs::path& root) : root_(root) {
    std::error_code ec;
    canonical_root_ = fs::canonical(root, ec);
  }

  AppResult<std::vector<WorkspaceTreeNode>> run() {
    auto cursor = FolderCursor::open(root_);
    if (!cursor) return std::unexpected(read_dir_failed(cursor.error()));
    cursor_.emplace(std::move(*cursor));
    if (auto listed = list_current(); !listed) return std::unexpected(listed.error());
    while (true) {
      Frame& frame = frames_.back();
      if (frame.next < frame.entries.size()) {
        ListedEntry entry = std::move(frame.entries[frame.next++]);
        relative_.resize(frame.prefix);
        relative_ += entry.name;
        if (auto added = add(entry); !added) return std::unexpected(added.error());
        continue;
      }
      std::vector<WorkspaceTreeNode> nodes = std::move(frame.nodes);
      frames_.pop_back();
      if (frames_.empty()) return nodes;
      frames_.back().nodes.back().children = std::move(nodes);
      if (auto up = cursor_->leave(); !up) return std::unexpected(read_dir_failed(up.error()));
    }
  }

 private:
  // A folder being listed: its entries, the next one to look at, the length of its
  // relative path (with a final "/") in `relative_`, and the nodes made so far.
  struct Frame {
    std::vector<ListedEntry> entries;
    std::size_t next;
    std::size_t prefix;
    std::vector<WorkspaceTreeNode> nodes;
  };

  // Starts listing the folder the cursor stands on.
  AppResult<void> list_current() {
    auto entries = cursor_->list();
    if (!entries) return std::unexpected(read_dir_failed(entries.error()));
    std::sort(entries->begin(), entries->end(),
              [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    frames_.push_back(Frame{std::move(*entries), 0, relative_.size(), {}});
    return {};
  }

  // Makes the node of the entry at `relative_` of the current folder, if it gets one,
  // and goes down into it when it is a folder.
  AppResult<void> add(const ListedEntry& entry) {
    if (entry.name.starts_with('.')) return {};
    const bool link = entry.type == DT_LNK || entry.type == DT_UNKNOWN;
    if (link && leaves_workspace(entry.name)) return {};
    struct stat st;
    const bool is_folder = ::fstatat(cursor_->fd(), entry.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    if (!is_folder && !paths::has_markdown_extension(entry.name)) return {};
    std::string relative = base::utf8::lossy(relative_);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    frames_.back().nodes.push_back(
        WorkspaceTreeNode{base::utf8::lossy(entry.name), std::move(relative), is_folder, std::nullopt, std::nullopt});
    if (!base::utf8::is_valid(entry.name)) frames_.back().nodes.back().name_not_utf8 = true;
    if (!is_folder) return {};
    // Reached again through a link: listed higher up already.
    if (cursor_->on_the_way(st.st_dev, st.st_ino)) {
      frames_.back().nodes.back().children.emplace();
      return {};
    }
    if (cursor_->depth() + 1 == kMaxTreeDepth) {
      frames_.back().nodes.back().children.emplace();
      if (!cut_) {
        base::log::warn(kLogTarget,
                        "the folder tree is cut at {} levels: the entries of {} and of any folder as deep "
                        "are left out",
                        kMaxTreeDepth, base::utf8::debug_quoted((root_ / relative_).native()));
      }
      cut_ = true;
      return {};
    }
    if (auto entered = cursor_->enter(entry.name, true); !entered) {
      return std::unexpected(read_dir_failed(entered.error()));
    }
    relative_ += '/';
    return list_current();
  }

  // A symbolic link whose target lies outside the workspace, or cannot be told to lie
  // inside it, is not used; one that leads nowhere is listed like a file.
  bool leaves_workspace(const std::string& name) const {
    struct stat st;
    if (::fstatat(cursor_->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return false;
    return link_leaves_root(root_, canonical_root_, relative_);
  }

  fs::path root_;
  fs::path canonical_root_;
  std::optional<FolderCursor> cursor_;
  std::vector<Frame> frames_;
  std::string relative_;  // of the entry looked at, as the file system has it
  bool cut_ = false;      // a folder at the deepest level was met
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

AppResult<std::vector<WorkspaceTreeNode>> build_tree(const fs::path& root) { return TreeBuilder(root).run(); }

base::json::Value to_value(const WorkspaceTreeNode& node) { return node_form().write(node); }

}  // namespace postwren::workspace::tree

namespace postwren::base::json {

Result<workspace::tree::WorkspaceTreeNode> Reader<workspace::tree::WorkspaceTreeNode>::read(const Node& node) {
  return workspace::tree::node_form().read(node);
}

}  // namespace postwren::base::json
