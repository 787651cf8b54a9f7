// Where a walk over a folder tree stands, held by two descriptors at any depth: the
// root's and the current folder's. A walk reads each folder's listing whole before it
// goes down, so it needs no open folder per level above it, and it keeps its own list
// of pending folders, so its depth costs no stack either.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/fs.hpp"

namespace postwren::workspace {

// One entry of a folder's listing.
struct ListedEntry {
  std::string name;
  unsigned char type;  // the listing's d_type: DT_UNKNOWN when the file system does not say
};

// Whether a failure to open a folder or a link's target means that nothing is there
// any more, or no folder: removed, or replaced by a file or a link (ENOENT, ENOTDIR,
// ELOOP).
bool vanished(std::error_code error);

// Whether the link at `root / relative` leads outside the root, whose path with every
// link resolved is `canonical_root` (empty when that could not be told: every link then
// counts as outside). A target that cannot be told (a path too long to resolve) counts
// as outside; a link that leads nowhere does not.
bool link_leaves_root(const std::filesystem::path& root, const std::filesystem::path& canonical_root,
                      const std::filesystem::path& relative);

class FolderCursor {
 public:
  // Stands on `root` (a link to a folder is followed).
  static std::expected<FolderCursor, std::error_code> open(const std::filesystem::path& root);

  // The folder it stands on, for the *at calls on its entries.
  int fd() const { return levels_.empty() ? root_.get() : current_.get(); }
  // How many folders below the root it stands.
  std::size_t depth() const { return levels_.size(); }

  // The entries of the current folder, "." and ".." left out, in the order the system
  // lists them.
  std::expected<std::vector<ListedEntry>, std::error_code> list() const;

  // Goes down into the entry `name` of the current folder, which must be a folder; a
  // symbolic link is followed only with `follow_link` (else it is no folder: ENOTDIR).
  // On a failure the cursor stays where it was.
  std::expected<void, std::error_code> enter(const std::string& name, bool follow_link);

  // Goes back up to the folder the current one was entered from. Fails when that
  // folder cannot be found again where it was (moved or removed meanwhile): the cursor
  // then stands one level up all the same, but on no folder, and the walk can only
  // leave that one too.
  std::expected<void, std::error_code> leave();

  // Whether the folder with this identity is the current one or one above it (a link
  // that leads back up would walk it again).
  bool on_the_way(dev_t device, ino_t inode) const;

 private:
  // A folder below the root: its name in the folder above, whether a link was
  // followed to reach it, and its identity.
  struct Level {
    std::string name;
    bool follow_link;
    dev_t device;
    ino_t inode;
  };

  FolderCursor(base::fs::UniqueFd root, dev_t device, ino_t inode)
      : root_(std::move(root)), root_device_(device), root_inode_(inode) {}

  // Opens the folder of the last level afresh, name by name from the root.
  std::expected<base::fs::UniqueFd, std::error_code> reopen() const;

  base::fs::UniqueFd root_;
  dev_t root_device_;
  ino_t root_inode_;
  base::fs::UniqueFd current_;  // unused at the root
  std::vector<Level> levels_;
};

}  // namespace postwren::workspace
