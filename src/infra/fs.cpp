/*
 * Replaces files as a whole and reads them as a whole, reporting failures as error codes. A write
 * fills a temporary file beside the target, flushes it and renames it over the target, so whoever
 * opens the target gets the old or the new content, not a mixture. Temporary names have a fixed
 * shape by which leftovers can be recognised. Both readers end in one loop that takes over the
 * descriptor and closes it.
 */
#include "infra/fs.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "infra/random.hpp"
#include "infra/digest.hpp"

namespace postwren::infra::fs {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr std::size_t kTemporarySuffixBytes = 6;  // written as twice as many hex digits

// Write may accept fewer bytes than offered: if it takes 4 of 10, the next round offers the other
// 6. On false, errno still holds the cause for the caller to read.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Flushes the folder entry of a rename; a failure here does not undo the write.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

// For "a.json" this gives ".a.json.tmp-" and 12 hex digits. is_temporary_name must accept what is
// made here, so change the two together.
std::string temporary_name_for(std::string_view name) {
  const auto random = random::bytes(kTemporarySuffixBytes);
  const auto suffix = digest::to_hex(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
  return "." + std::string(name) + std::string(kTemporaryMarker) + suffix;
}

bool is_temporary_name(std::string_view name) {
  // "." + at least one character of the replaced file's name + marker + digits
  const std::size_t marker = name.rfind(kTemporaryMarker);
  // The last marker counts, as the replaced name may contain one itself. In "..tmp-" the marker
  // stands at 1, leaving no name between it and the dot, hence the limit of 2.
  if (!name.starts_with('.') || marker == std::string_view::npos || marker < 2) return false;
  const std::string_view suffix = name.substr(marker + kTemporaryMarker.size());
  return suffix.size() == 2 * kTemporarySuffixBytes && std::all_of(suffix.begin(), suffix.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target, std::string_view data,
                                                  mode_t mode) {
  const auto folder = target.parent_path();
  // Same folder as the target, because a rename cannot cross file systems.
  const auto temp = (folder.empty() ? std::filesystem::path(".") : folder) /
                    temporary_name_for(target.filename().native());

  // O_EXCL makes a name that already exists an error, so no other file is overwritten.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected(last_error());
  auto fail = [&](std::error_code ec) -> std::expected<void, std::error_code> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(ec);
  };
  // The mode given to open is narrowed by the umask; set it exactly.
  if (::fchmod(fd, mode) != 0) return fail(last_error());
  if (!write_all(fd, data)) return fail(last_error());
  // Flushed before the rename; otherwise a crash could leave the target's name on a file whose
  // data never reached the disk.
  if (::fsync(fd) != 0) return fail(last_error());
  // Does not go through `fail`, which would close the descriptor a second time. The error is saved
  // before unlink can change errno.
  if (::close(fd) != 0) {
    auto ec = last_error();
    ::unlink(temp.c_str());
    return std::unexpected(ec);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    auto ec = last_error();
    ::unlink(temp.c_str());
    return std::unexpected(ec);
  }
  sync_folder(folder);
  return {};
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

// Takes ownership of `fd` and closes it on success and on a read error, so callers must not close
// it.
std::expected<std::string, std::error_code> read_all(int fd) {
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return read_all(fd);
}

std::error_code not_regular_file() {
  static const FsCategory category;
  // Error categories compare by address, so there must be a single instance; the value is 1
  // because 0 would test as no error.
  return std::error_code(1, category);
}

// Stat follows symbolic links, so a link to a regular file is read. Checking before the open keeps
// devices and FIFOs from being opened at all in the ordinary case.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  if (auto err = kind_error(st.st_mode)) return std::unexpected(*err);
  // Non-blocking, so that a FIFO swapped in after the check does not hang the open;
  // the descriptor's own type is checked again before reading.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(last_error());
  auto err = ::fstat(fd, &st) != 0 ? std::optional(last_error()) : kind_error(st.st_mode);
  if (err) {
    ::close(fd);
    return std::unexpected(*err);
  }
  return read_all(fd);
}

}  // namespace postwren::infra::fs
