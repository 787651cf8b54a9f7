#include "base/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>

#include "base/digest.hpp"
#include "base/random.hpp"

namespace postwren::base::fs {

namespace {

constexpr std::size_t kReadChunk = 65536;
constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr std::size_t kTemporarySuffixBytes = 6;  // written as twice as many hex digits
// The most of a file's name its temporary name keeps: enough to tell whose it is, and
// few enough that the temporary name fits wherever the file's own name does.
constexpr std::size_t kTemporaryNameBytes = 32;

}  // namespace

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::expected<void, std::error_code> UniqueFd::close() {
  if (::close(release()) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<std::string, std::error_code> read_all(int fd, std::size_t size_hint) {
  // Straight into the text: the size expected, then whatever the file grew by.
  std::string out(size_hint > 0 ? size_hint + 1 : kReadChunk, '\0');
  std::size_t filled = 0;
  while (true) {
    if (filled == out.size()) out.resize(out.size() + kReadChunk);
    ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return out;
}

std::expected<void, std::error_code> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<DirStream, std::error_code> DirStream::open(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::unexpected(last_error());
  return DirStream(dir);
}

std::expected<DirStream, std::error_code> DirStream::adopt(UniqueFd fd) {
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return std::unexpected(last_error());
  fd.release();  // closed with the stream from now on
  return DirStream(dir);
}

DirStream::~DirStream() {
  if (dir_) ::closedir(dir_);
}

const dirent* DirStream::next() {
  while (true) {
    errno = 0;  // readdir tells the end from a failure only by errno
    const dirent* e = ::readdir(dir_);
    if (!e) {
      if (errno != 0) error_ = last_error();
      return nullptr;
    }
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") return e;
  }
}

int DirStream::fd() const { return ::dirfd(dir_); }

namespace {

// Flushes the folder entry of a rename; a failure here does not undo the write.
void sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

bool has_folder_form(const std::filesystem::path& path) {
  const auto name = path.filename();
  return name.empty() || name == "." || name == "..";
}

bool names_folder(const std::filesystem::path& path) {
  struct stat st {};
  return has_folder_form(path) || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

namespace {

// The part of a file's name its temporary name keeps: all of a short name, else its
// first `kTemporaryNameBytes` bytes, cut back to the start of a UTF-8 character (a
// name of no UTF-8 is cut where it is).
std::string_view kept_name(std::string_view name) {
  if (name.size() <= kTemporaryNameBytes) return name;
  std::size_t size = kTemporaryNameBytes;
  while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) --size;
  return name.substr(0, size > 0 ? size : kTemporaryNameBytes);
}

}  // namespace

std::string temporary_name_for(std::string_view name) {
  const auto random = random::bytes(kTemporarySuffixBytes);
  const auto suffix = digest::to_hex(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
  return "." + std::string(kept_name(name)) + std::string(kTemporaryMarker) + suffix;
}

bool is_temporary_name(std::string_view name) {
  // "." + at least one character of the replaced file's name + marker + digits
  if (!name.starts_with('.')) return false;
  const std::size_t marker = name.rfind(kTemporaryMarker);
  if (marker == std::string_view::npos || marker < 2) return false;
  const std::string_view suffix = name.substr(marker + kTemporaryMarker.size());
  return suffix.size() == 2 * kTemporarySuffixBytes && std::all_of(suffix.begin(), suffix.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool is_temporary_name_for(std::string_view temporary, std::string_view name) {
  if (!is_temporary_name(temporary)) return false;
  const std::size_t ending = kTemporaryMarker.size() + 2 * kTemporarySuffixBytes;
  const std::string_view kept = temporary.substr(1, temporary.size() - 1 - ending);
  // Earlier versions kept the whole name, however long.
  return kept == kept_name(name) || kept == name;
}

bool remove_if_stale_temporary(int folder_fd, const char* name, std::int64_t now) {
  if (!is_temporary_name(name)) return false;
  struct stat st {};
  if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::int64_t>(st.st_mtim.tv_sec) + kStaleTemporarySeconds >= now) return false;
  return ::unlinkat(folder_fd, name, 0) == 0;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder) {
  auto dir = DirStream::open(folder);
  if (!dir) return 0;
  const std::int64_t now = ::time(nullptr);
  std::size_t removed = 0;
  while (const dirent* e = dir->next()) {
    if (remove_if_stale_temporary(dir->fd(), e->d_name, now)) ++removed;
  }
  return removed;
}

namespace {

// Puts the flushed temporary file in the target's place.
using Placement = std::expected<void, std::error_code> (*)(const std::filesystem::path& temporary,
                                                           const std::filesystem::path& target);

std::expected<void, std::error_code> rename_over(const std::filesystem::path& temporary,
                                                 const std::filesystem::path& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

// Renames without replacing anything (EEXIST); where the file system has no such
// rename, a second link made where nothing is, then the temporary name removed.
std::expected<void, std::error_code> place_where_nothing_is(const std::filesystem::path& temporary,
                                                            const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
  if (::link(temporary.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
  ::unlink(temporary.c_str());
  return {};
}

// Writes `data` to a new temporary file beside `target`, flushes it and puts it in
// the target's place with `place`; the temporary file is removed when any step fails.
std::expected<void, std::error_code> write_beside(const std::filesystem::path& target, std::string_view data,
                                                  mode_t mode, const BeforeRename& before_rename, Placement place) {
  const auto folder = target.parent_path();
  const auto temp =
      (folder.empty() ? std::filesystem::path(".") : folder) / temporary_name_for(target.filename().native());

  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd) return std::unexpected(last_error());
  auto written = [&]() -> std::expected<void, std::error_code> {
    // The mode given to open is narrowed by the umask; set it exactly.
    if (::fchmod(fd.get(), mode) != 0) return std::unexpected(last_error());
    if (auto all = write_all(fd.get(), data); !all) return all;
    if (::fsync(fd.get()) != 0) return std::unexpected(last_error());
    if (auto closed = fd.close(); !closed) return closed;
    if (before_rename) {
      if (auto still = before_rename(temp); !still) return still;
    }
    return place(temp, target);
  }();
  if (!written) {
    fd.reset();
    ::unlink(temp.c_str());
    return written;
  }
  sync_folder(folder);
  return {};
}

}  // namespace

std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target, std::string_view data,
                                                  mode_t mode, const BeforeRename& before_rename) {
  // A folder cannot be replaced by a file; found out before anything is written
  // beside (or inside) it.
  if (names_folder(target)) return std::unexpected(std::error_code(EISDIR, std::generic_category()));
  // Only a regular file is ever replaced: a device, FIFO or socket in its place (links
  // followed) stays as it is.
  if (struct stat st; ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return std::unexpected(not_regular_file());
  }
  return write_beside(target, data, mode, before_rename, rename_over);
}

std::expected<void, std::error_code> create_atomic(const std::filesystem::path& target, std::string_view data,
                                                   mode_t mode, const BeforeRename& before_place) {
  if (has_folder_form(target)) return std::unexpected(std::error_code(EISDIR, std::generic_category()));
  return write_beside(target, data, mode, before_place, place_where_nothing_is);
}

namespace {

class FsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "postwren.fs"; }
  std::string message(int) const override { return "not a regular file"; }
};

// Why a file of this mode cannot be read as a regular file, or nothing.
std::optional<std::error_code> kind_error(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return std::error_code(EISDIR, std::generic_category());
  return not_regular_file();
}

}  // namespace

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(last_error());
  return read_all(fd.get());
}

std::error_code not_regular_file() {
  static const FsCategory category;
  return std::error_code(1, category);
}

std::expected<OpenFile, std::error_code> open_regular(int folder_fd, const char* name, int flags, mode_t mode,
                                                      const struct stat* known) {
  const bool no_follow = (flags & O_NOFOLLOW) != 0;
  struct stat st {};
  if (!known && ::fstatat(folder_fd, name, &st, no_follow ? AT_SYMLINK_NOFOLLOW : 0) == 0) known = &st;
  if (known) {
    if (S_ISLNK(known->st_mode)) return std::unexpected(std::error_code(ELOOP, std::generic_category()));
    if (auto err = kind_error(known->st_mode)) return std::unexpected(*err);
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    return std::unexpected(last_error());
  }
  // Something else may stand there by now; without O_NONBLOCK opening a FIFO would
  // wait for its other end.
  OpenFile out{UniqueFd(::openat(folder_fd, name, flags | O_NONBLOCK | O_CLOEXEC, mode)), {}};
  if (!out.fd) {
    // A FIFO without a reader refuses a non-blocking writer.
    if (errno == ENXIO) return std::unexpected(not_regular_file());
    return std::unexpected(last_error());
  }
  if (::fstat(out.fd.get(), &out.metadata) != 0) return std::unexpected(last_error());
  if (auto err = kind_error(out.metadata.st_mode)) return std::unexpected(*err);
  return out;
}

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path) {
  return read_regular_file(AT_FDCWD, path.c_str());
}

std::expected<std::string, std::error_code> read_regular_file(int folder_fd, const char* name) {
  auto file = open_regular(folder_fd, name, O_RDONLY);
  if (!file) return std::unexpected(file.error());
  return read_all(file->fd.get(), static_cast<std::size_t>(file->metadata.st_size));
}

}  // namespace postwren::base::fs
