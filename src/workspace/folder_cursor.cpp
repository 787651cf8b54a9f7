/*
 * Moves a walk through a folder tree by opening each folder below the root relative to one already
 * held. `enter` records the name, device and inode in `levels_`; `leave` goes up through ".." and,
 * when that is not the recorded folder, has `reopen` retrace the names from the root. After a
 * failed `leave` the depth is right but no folder is held, so `list` and `enter` answer ENOENT
 * until a later `leave` succeeds.
 */
#include "workspace/folder_cursor.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "workspace/paths.hpp"

namespace postwren::workspace {

namespace {

using base::fs::UniqueFd;

// O_DIRECTORY makes the open fail with ENOTDIR on anything but a folder, so a FIFO cannot block
// it; O_CLOEXEC keeps the descriptor out of programs started meanwhile.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::expected<UniqueFd, std::error_code> open_folder(int at, const char* name, bool follow_link) {
  UniqueFd fd(::openat(at, name, kFolderFlags | (follow_link ? 0 : O_NOFOLLOW)));
  if (!fd) return std::unexpected(base::fs::last_error());
  return fd;
}

std::expected<struct stat, std::error_code> identity(const UniqueFd& fd) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(base::fs::last_error());
  return st;
}

}  // namespace

bool vanished(std::error_code error) {
  const int code = error.value();  // an errno value
  return code == ENOENT || code == ENOTDIR || code == ELOOP;
}

bool link_leaves_root(const std::filesystem::path& root, const std::filesystem::path& canonical_root,
                      const std::filesystem::path& relative) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(root / relative, ec);
  if (ec) return !vanished(ec);
  return canonical_root.empty() || !paths::starts_with(target, canonical_root);
}

std::expected<FolderCursor, std::error_code> FolderCursor::open(const std::filesystem::path& root) {
  auto fd = open_folder(AT_FDCWD, root.c_str(), true);
  if (!fd) return std::unexpected(fd.error());
  auto st = identity(*fd);
  if (!st) return std::unexpected(st.error());
  return FolderCursor(std::move(*fd), st->st_dev, st->st_ino);
}

std::expected<std::vector<ListedEntry>, std::error_code> FolderCursor::list() const {
  if (fd() < 0) return std::unexpected(std::error_code(ENOENT, std::generic_category()));
  // A descriptor of its own: one that shares the position of `fd()` would be read
  // from where an earlier listing ended.
  auto own = open_folder(fd(), ".", true);
  if (!own) return std::unexpected(own.error());
  auto dir = base::fs::DirStream::adopt(std::move(*own));
  if (!dir) return std::unexpected(dir.error());
  std::vector<ListedEntry> entries;
  while (const dirent* e = dir->next()) entries.push_back(ListedEntry{e->d_name, e->d_type});
  // `next` gives null at the end and on a read error alike; a listing cut short is dropped rather
  // than passed on as whole.
  if (dir->error()) return std::unexpected(*dir->error());
  return entries;
}

std::expected<void, std::error_code> FolderCursor::enter(const std::string& name, bool follow_link) {
  if (fd() < 0) return std::unexpected(std::error_code(ENOENT, std::generic_category()));
  auto fd = open_folder(this->fd(), name.c_str(), follow_link);
  if (!fd) return std::unexpected(fd.error());
  auto st = identity(*fd);
  if (!st) return std::unexpected(st.error());
  // Nothing in the cursor changes before this point, which is why a failure above leaves it where
  // it was.
  levels_.push_back(Level{name, follow_link, st->st_dev, st->st_ino});
  current_ = std::move(*fd);
  return {};
}

std::expected<void, std::error_code> FolderCursor::leave() {
  // Needs a depth of at least one: `pop_back` on an empty vector is undefined.
  levels_.pop_back();
  if (levels_.empty()) {
    current_.reset();
    return {};
  }
  // The usual way up: the parent of the folder left, when that is the folder it was
  // entered from (not so after a link, or when a folder moved meanwhile).
  if (UniqueFd up(current_ ? ::openat(current_.get(), "..", kFolderFlags) : -1); up) {
    auto st = identity(up);
    // After entering "a" and then a link in it to "/srv/x", ".." opens "/srv", whose identity is
    // not that of "a", and the names are retraced instead.
    if (st && st->st_dev == levels_.back().device && st->st_ino == levels_.back().inode) {
      current_ = std::move(up);
      return {};
    }
  }
  // Emptied first, so that a failed `reopen` does not leave the cursor on the folder it has just
  // left.
  current_.reset();
  auto again = reopen();
  if (!again) return std::unexpected(again.error());
  current_ = std::move(*again);
  return {};
}

std::expected<UniqueFd, std::error_code> FolderCursor::reopen() const {
  UniqueFd at;
  // With the levels "a" and "b", opens "a" from the root, then "b" from "a"; moving the new
  // descriptor into `at` closes the one before.
  for (const Level& level : levels_) {
    auto fd = open_folder(at ? at.get() : root_.get(), level.name.c_str(), level.follow_link);
    if (!fd) return std::unexpected(fd.error());
    auto st = identity(*fd);
    if (!st) return std::unexpected(st.error());
    // Another folder in its place is not the one whose listing the walk holds.
    if (st->st_dev != level.device || st->st_ino != level.inode) {
      return std::unexpected(std::error_code(ENOENT, std::generic_category()));
    }
    at = std::move(*fd);
  }
  return at;
}

bool FolderCursor::on_the_way(dev_t device, ino_t inode) const {
  // The root has no entry in `levels_`, so it is compared on its own.
  if (device == root_device_ && inode == root_inode_) return true;
  return std::any_of(levels_.begin(), levels_.end(),
                     [&](const Level& level) { return level.device == device && level.inode == inode; });
}

}  // namespace postwren::workspace
