// File helpers shared by every reader and writer of the program's files, and the
// POSIX pieces they are built from: an owned descriptor, whole reads and writes that
// resume after a signal, a folder stream, and the error of the last system call.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace postwren::base::fs {

// The error of the system call that just failed (errno).
std::error_code last_error();

// A file descriptor closed by the destructor. -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the held descriptor, if any, and holds `fd` instead.
  void reset(int fd = -1);
  // Closes now and reports close's own failure, for files whose last bytes must have
  // been written. Holds none afterwards, whatever the result.
  std::expected<void, std::error_code> close();

 private:
  int fd_ = -1;
};

// Reads from `fd` until end of file. `size_hint`, the size the caller expects (from
// fstat), saves copies when it is right.
std::expected<std::string, std::error_code> read_all(int fd, std::size_t size_hint = 0);

// Writes all of `data` to `fd`.
std::expected<void, std::error_code> write_all(int fd, std::string_view data);

// The entries of one folder, "." and ".." left out, in the order the system gives.
class DirStream {
 public:
  // Opens the folder at `folder`.
  static std::expected<DirStream, std::error_code> open(const std::filesystem::path& folder);
  // Reads the folder open on `fd`, which the stream then owns.
  static std::expected<DirStream, std::error_code> adopt(UniqueFd fd);

  DirStream(DirStream&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)), error_(other.error_) {}
  DirStream& operator=(DirStream&&) = delete;
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream();

  // The next entry, or nullptr at the end or when the folder could not be read
  // further (see `error`); valid until the next call.
  const dirent* next();
  // Why `next` stopped early, when it did.
  const std::optional<std::error_code>& error() const { return error_; }
  // The folder's descriptor, for the *at calls on its entries.
  int fd() const;

 private:
  explicit DirStream(DIR* dir) : dir_(dir) {}
  DIR* dir_;
  std::optional<std::error_code> error_;
};

// Whether `path` can only name a folder, whatever is on disk: "/", "x/", "x/.", "x/..".
bool has_folder_form(const std::filesystem::path& path);

// Whether `path` is a folder (links followed) or can only name one (`has_folder_form`).
bool names_folder(const std::filesystem::path& path);

// Replaces `target` with `data` so that a crash leaves either the old or the new
// file: the bytes go to a new temporary file beside the target, are flushed to disk,
// and the temporary file is renamed over the target. The new file gets `mode`.
// The parent folder must exist. A target that is a folder (or names one: "/", "x/",
// "x/..") fails with EISDIR, and an existing target of any other kind that is no
// regular file (a device, a FIFO, a socket; links followed) with `not_regular_file()`,
// before anything is written. `before_rename`, when given, is called with the flushed
// temporary file's path right before the rename: its error leaves the target as it is
// and is returned, so a caller can make sure the target is still what it expects.
using BeforeRename = std::function<std::expected<void, std::error_code>(const std::filesystem::path& temporary)>;
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target, std::string_view data,
                                                  mode_t mode = 0644, const BeforeRename& before_rename = {});

// Writes a new file at `target` so that a crash leaves either no file there or the
// whole of `data`: the bytes go to a new temporary file beside the target and are
// flushed to disk, and the temporary file then takes the target's name only where
// nothing has it (no file, folder or link, not even a link that leads nowhere).
// Anything there fails with EEXIST, and a path that can only name a folder with
// EISDIR; nothing is left behind either way. The new file gets `mode`; the parent
// folder must exist. `before_place` as `before_rename` for `write_atomic`.
std::expected<void, std::error_code> create_atomic(const std::filesystem::path& target, std::string_view data,
                                                   mode_t mode = 0644, const BeforeRename& before_place = {});

// The name of a temporary file for replacing the file `name` in its folder: ".", the
// name (only its first 32 bytes, cut at a character, when it is longer), ".tmp-" and
// 12 random lower-case hexadecimal digits. So it is at most 50 bytes long and fits
// wherever the name fits, however long that is. `write_atomic` and `create_atomic`
// write there first.
std::string temporary_name_for(std::string_view name);

// Whether a file name has the form of `temporary_name_for`: a crash can leave such a
// file behind, and nothing lists, exports or pushes one.
bool is_temporary_name(std::string_view name);

// Whether `temporary` has the form of `temporary_name_for(name)`, or of the whole name
// kept, as earlier versions named it.
bool is_temporary_name_for(std::string_view temporary, std::string_view name);

// How old a temporary file must be before it is taken for a crash's leftover: a live
// write renames its file long before.
inline constexpr std::int64_t kStaleTemporarySeconds = 60;

// Removes the entry `name` of the open folder `folder_fd` when it is a regular file
// with a temporary name last modified more than `kStaleTemporarySeconds` before `now`
// (seconds since the epoch). Whether it was removed.
bool remove_if_stale_temporary(int folder_fd, const char* name, std::int64_t now);

// Removes the stale temporary files directly in `folder` (not below it); how many. A
// folder that cannot be listed is left alone.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

// Reads a whole file.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// A regular file opened by `open_regular`, and its metadata from the open descriptor.
struct OpenFile {
  UniqueFd fd;
  struct stat metadata;
};

// Opens `name` (relative to the folder open on `folder_fd`, or AT_FDCWD) with `flags`
// (O_RDONLY, or O_WRONLY with O_APPEND, O_CREAT and `mode` for a new file...) only when
// it is a regular file, and never waits on the way: a folder fails with EISDIR, any
// other kind (a FIFO, a device, a socket) with `not_regular_file()`, so that no FIFO
// put in a file's place can hold the program. The kind is looked at before the open
// (from `known`, metadata the caller has just read with links followed, else afresh)
// and again on the open descriptor; the open itself is non-blocking, and the
// descriptor keeps O_NONBLOCK, which changes nothing for a regular file. With
// O_NOFOLLOW a symbolic link fails with ELOOP.
std::expected<OpenFile, std::error_code> open_regular(int folder_fd, const char* name, int flags, mode_t mode = 0,
                                                      const struct stat* known = nullptr);

// Reads a whole file that must be a regular file (symbolic links are followed), with
// the errors of `open_regular`.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path);
// The same for the entry `name` of the folder open on `folder_fd`.
std::expected<std::string, std::error_code> read_regular_file(int folder_fd, const char* name);

// The error "not a regular file".
std::error_code not_regular_file();

}  // namespace postwren::base::fs
