#include "workspace/markdown_walk.hpp"

#include <algorithm>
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
  Walker(const fs::path& root, const std::function<AppResult<void>(const MarkdownFile&)>& visit)
      : root_(root), visit_(visit) {
    std::error_code ec;
    canonical_root_ = fs::canonical(root, ec);
  }

  AppResult<void> run() {
    base::fs::UniqueFd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return {};
    return walk(std::move(fd));
  }

 private:
  // `relative_` holds the folder's relative path (with a final "/") on entry and on exit.
  AppResult<void> walk(base::fs::UniqueFd fd) {
    const std::size_t prefix = relative_.size();
    auto dir = base::fs::DirStream::adopt(std::move(fd));
    if (!dir) return {};
    AppResult<void> result;
    while (result) {
      const dirent* e = dir->next();
      if (!e) break;
      std::string_view name = e->d_name;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dir->fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      relative_.resize(prefix);
      relative_ += name;
      if (paths::has_markdown_extension(name)) {
        struct stat st;
        const struct stat* metadata = ::fstatat(dir->fd(), e->d_name, &st, 0) == 0 ? &st : nullptr;
        result = visit_(MarkdownFile{dir->fd(), e->d_name, relative_, key_text(), metadata,
                                     modified_seconds(metadata), type == DT_LNK && escapes()});
      }
      if (result && type == DT_DIR) {
        base::fs::UniqueFd child(::openat(dir->fd(), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child) {
          relative_ += '/';
          result = walk(std::move(child));
        }
      }
    }
    relative_.resize(prefix);
    return result;
  }

  // The relative path as text; most paths are that already.
  std::string_view key_text() {
    if (relative_.find('\\') == std::string::npos && base::utf8::is_valid(relative_)) return relative_;
    key_ = base::utf8::lossy(relative_);
    std::replace(key_.begin(), key_.end(), '\\', '/');
    return key_;
  }

  bool escapes() const {
    std::error_code ec;
    fs::path target = fs::canonical(root_ / relative_, ec);
    return !ec && (canonical_root_.empty() || !paths::starts_with(target, canonical_root_));
  }

  fs::path root_;
  fs::path canonical_root_;
  const std::function<AppResult<void>(const MarkdownFile&)>& visit_;
  std::string relative_;
  std::string key_;
};

}  // namespace

AppResult<void> walk_markdown_files(const fs::path& root,
                                    const std::function<AppResult<void>(const MarkdownFile&)>& visit) {
  return Walker(root, visit).run();
}

std::int64_t modified_seconds(const struct stat* st) {
  if (st) return static_cast<std::int64_t>(st->st_mtim.tv_sec);
  return base::timestamp::now().seconds;
}

}  // namespace postwren::workspace
