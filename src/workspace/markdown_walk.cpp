/*
 * Walks a workspace folder depth first and hands every entry with a Markdown extension to the
 * caller's visitor, removing stale temporary files on the way. One path buffer is shared by all
 * levels of the recursion: each level appends an entry's name, and cuts the buffer back before the
 * next entry and on return. The first error from the visitor ends the whole walk, while folders
 * that cannot be listed are judged by the `Unlistable` choice. Symbolic links are visited but not
 * descended into.
 */
#include "workspace/markdown_walk.hpp"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>

#include "base/fs.hpp"
#include "base/timestamp.hpp"
#include "base/utf8.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace {

namespace fs = std::filesystem;

namespace {

class Walker {
 public:
  Walker(const fs::path& root, const std::function<AppResult<void>(const MarkdownFile&)>& visit,
         Unlistable unlistable)
      : root_(root), visit_(visit), unlistable_(unlistable) {
    std::error_code ec;
    // Stays empty when the root cannot be resolved; `escapes` then counts every link that resolves
    // as leading outside.
    canonical_root_ = fs::canonical(root, ec);
  }

  AppResult<void> run() {
    base::fs::UniqueFd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return unlistable_root(base::fs::last_error());
    return walk(std::move(fd));
  }

 private:
  // `relative_` holds the folder's relative path (with a final "/") on entry and on exit.
  AppResult<void> walk(base::fs::UniqueFd fd) {
    const std::size_t prefix = relative_.size();
    auto dir = base::fs::DirStream::adopt(std::move(fd));
    if (!dir) return unlistable_folder(dir.error());
    AppResult<void> result;
    while (result) {
      const dirent* e = dir->next();
      if (!e) {
        // Cuts off the last entry's name, so that a read error is reported for this folder.
        relative_.resize(prefix);
        if (dir->error()) result = unlistable_folder(*dir->error());
        break;
      }
      std::string_view name = e->d_name;
      unsigned char type = e->d_type;
      // Some file systems leave the type out. The link itself is looked at, not its target, and
      // whatever is neither folder nor link counts as a regular file.
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dir->fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      // A crash's leftover of a write into this folder.
      if (type == DT_REG) base::fs::remove_if_stale_temporary(dir->fd(), e->d_name, now_);
      // With "notes/" the prefix is 6, so "notes/a.md" shrinks to "notes/" before "b.md" is added.
      relative_.resize(prefix);
      relative_ += name;
      if (paths::has_markdown_extension(name)) {
        struct stat st;
        // Follows links, so a link shows its target's metadata and a dangling one gives null, for
        // which `modified_seconds` answers with the current time.
        const struct stat* metadata = ::fstatat(dir->fd(), e->d_name, &st, 0) == 0 ? &st : nullptr;
        result = visit_(MarkdownFile{dir->fd(), e->d_name, relative_, key_text(), metadata,
                                     modified_seconds(metadata), type == DT_LNK && escapes()});
      }
      if (result && type == DT_DIR) {
        // Opened relative to the parent's descriptor and without following links: a folder swapped
        // for a link since the listing fails to open and counts as vanished.
        base::fs::UniqueFd child(::openat(dir->fd(), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child) {
          relative_ += '/';
          result = walk(std::move(child));
        } else {
          result = unlistable_folder(base::fs::last_error());
        }
      }
    }
    relative_.resize(prefix);
    return result;
  }

  // The relative path as text; most paths are that already.
  std::string_view key_text() {
    // The returned view points into `relative_` or `key_`, and both change with the next entries.
    if (relative_.find('\\') == std::string::npos && base::utf8::is_valid(relative_)) return relative_;
    key_ = base::utf8::lossy(relative_);
    std::replace(key_.begin(), key_.end(), '\\', '/');
    return key_;
  }

  // The outcome of a root that cannot be opened.
  AppResult<void> unlistable_root(std::error_code error) const {
    if (unlistable_ == Unlistable::Skip) return {};
    return std::unexpected(listing_failed(root_, error));
  }

  // The outcome of the folder at `relative_` when it cannot be opened or read.
  AppResult<void> unlistable_folder(std::error_code error) const {
    // Gone, or no longer a folder: removed or replaced since its parent listed it.
    const int code = error.value();  // an errno value
    const bool vanished = code == ENOENT || code == ENOTDIR || code == ELOOP;
    if (unlistable_ == Unlistable::Skip || vanished) return {};
    return std::unexpected(listing_failed(root_ / relative_, error));
  }

  static AppError listing_failed(const fs::path& folder, std::error_code error) {
    return AppError::io("cannot list folder " + paths::path_text(folder) + ": " + error.message());
  }

  // A link whose target cannot be resolved does not count as escaping.
  bool escapes() const {
    std::error_code ec;
    fs::path target = fs::canonical(root_ / relative_, ec);
    return !ec && (canonical_root_.empty() || !paths::starts_with(target, canonical_root_));
  }

  fs::path root_;
  fs::path canonical_root_;
  const std::function<AppResult<void>(const MarkdownFile&)>& visit_;
  const Unlistable unlistable_;
  // Taken once, so that all temporaries of a walk are judged against the same moment.
  const std::int64_t now_ = base::timestamp::now().seconds;
  std::string relative_;
  std::string key_;
};

}  // namespace

AppResult<void> walk_markdown_files(const fs::path& root,
                                    const std::function<AppResult<void>(const MarkdownFile&)>& visit,
                                    Unlistable unlistable) {
  return Walker(root, visit, unlistable).run();
}

std::int64_t modified_seconds(const struct stat* st) {
  if (st) return static_cast<std::int64_t>(st->st_mtim.tv_sec);
  return base::timestamp::now().seconds;
}

}  // namespace postwren::workspace
