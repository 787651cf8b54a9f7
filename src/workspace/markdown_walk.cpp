#include "workspace/markdown_walk.hpp"

#include <algorithm>
#include <cerrno>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "infra/timestamp.hpp"
#include "infra/utf8.hpp"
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
    canonical_root_ = fs::canonical(root, ec);
  }

  AppResult<void> run() {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return unlistable_root(errno);
    return walk(fd);
  }

 private:
  // `relative_` holds the folder's relative path (with a final "/") on entry and on exit.
  AppResult<void> walk(int fd) {
    const std::size_t prefix = relative_.size();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      const int error = errno;
      ::close(fd);
      return unlistable_folder(error);
    }
    AppResult<void> result;
    while (result) {
      errno = 0;
      dirent* e = ::readdir(dir);
      if (!e) {
        if (errno != 0) {
          relative_.resize(prefix);
          result = unlistable_folder(errno);
        }
        break;
      }
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      relative_.resize(prefix);
      relative_ += name;
      if (paths::has_markdown_extension(name)) {
        struct stat st;
        const struct stat* metadata = ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 ? &st : nullptr;
        result = visit_(MarkdownFile{::dirfd(dir), e->d_name, relative_, key_text(), metadata,
                                     modified_seconds(metadata), type == DT_LNK && escapes()});
      }
      if (result && type == DT_DIR) {
        int child = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
          relative_ += '/';
          result = walk(child);
        } else {
          result = unlistable_folder(errno);
        }
      }
    }
    relative_.resize(prefix);
    ::closedir(dir);
    return result;
  }

  // The relative path as text; most paths are that already.
  std::string_view key_text() {
    if (relative_.find('\\') == std::string::npos && infra::utf8::is_valid(relative_)) return relative_;
    key_ = infra::utf8::lossy(relative_);
    std::replace(key_.begin(), key_.end(), '\\', '/');
    return key_;
  }

  // The outcome of a root that cannot be opened.
  AppResult<void> unlistable_root(int error) const {
    if (unlistable_ == Unlistable::Skip) return {};
    return std::unexpected(listing_failed(root_, error));
  }

  // The outcome of the folder at `relative_` when it cannot be opened or read.
  AppResult<void> unlistable_folder(int error) const {
    // Gone, or no longer a folder: removed or replaced since its parent listed it.
    const bool vanished = error == ENOENT || error == ENOTDIR || error == ELOOP;
    if (unlistable_ == Unlistable::Skip || vanished) return {};
    return std::unexpected(listing_failed(root_ / relative_, error));
  }

  static AppError listing_failed(const fs::path& folder, int error) {
    return AppError::io("cannot list folder " + paths::path_text(folder) + ": " +
                        std::error_code(error, std::generic_category()).message());
  }

  bool escapes() const {
    std::error_code ec;
    fs::path target = fs::canonical(root_ / relative_, ec);
    return !ec && (canonical_root_.empty() || !paths::starts_with(target, canonical_root_));
  }

  fs::path root_;
  fs::path canonical_root_;
  const std::function<AppResult<void>(const MarkdownFile&)>& visit_;
  const Unlistable unlistable_;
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
  return infra::timestamp::now().seconds;
}

}  // namespace postwren::workspace
