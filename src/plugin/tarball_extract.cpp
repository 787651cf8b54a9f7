/*
 * Unpacks a gzip-compressed tar held in memory into a folder it creates itself, then finds the
 * package root in it. create_destination must come first, as it guarantees an empty folder that
 * belongs to this call. unpack_into then opens the libarchive reader, and an Extraction pulls
 * entries from it one by one, keeping running totals against the limits. Folder times are
 * collected on the way and applied after the last entry. extract_tarball stops there and leaves
 * partial output on failure, while extract_package goes on to resolve_package_dir and removes the
 * folder if either step fails.
 */
#include "plugin/tarball_extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace postwren::plugin::tarball {

namespace fs = std::filesystem;

namespace {

// Frees the reader on every way out of unpack_into; Extraction only borrows the pointer.
struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

// The owner may always read and write (and search a folder); nobody else may write;
// set-id and sticky bits are dropped.
mode_t file_mode(mode_t archived) { return (archived & 0755) | 0600; }
// The search bit is forced on as well, since later entries may have to be written inside: 0555
// becomes 0755, and 0600 becomes 0700.
mode_t folder_mode(mode_t archived) { return (archived & 0755) | 0700; }

// The entry's path without "." components, or nothing when it is absolute or climbs
// with "..". An empty result names the destination itself.
std::optional<fs::path> safe_relative_path(std::string_view name) {
  // A leading slash has to be caught here: its first component would be empty and skipped below,
  // turning "/etc/x" into "etc/x".
  if (name.starts_with('/')) return std::nullopt;
  fs::path relative;
  std::size_t at = 0;
  // "./package//a" yields "package/a". With a trailing slash `at` equals the size for one last,
  // empty component, and an empty name takes the same path to an empty result.
  while (at <= name.size()) {
    const std::size_t slash = std::min(name.find('/', at), name.size());
    const std::string_view component = name.substr(at, slash - at);
    at = slash + 1;
    // Refused wherever it stands, even where the path would stay inside: "a/../b" is rejected, not
    // reduced to "b".
    if (component == "..") return std::nullopt;
    if (component.empty() || component == ".") continue;
    relative /= std::string(component);
  }
  return relative;
}

// The state of one pass over one archive. The reader and the limits are borrowed and must outlive
// it; unpacked_bytes_ never exceeds max_unpacked_bytes, which keeps the subtractions from that
// limit from wrapping around.
class Extraction {
 public:
  Extraction(archive* a, fs::path dest, const downloads::ExtractLimits& limits)
      : archive_(a), dest_(std::move(dest)), limits_(limits) {}

  AppResult<void> run() {
    while (true) {
      archive_entry* entry = nullptr;
      const int status = archive_read_next_header(archive_, &entry);
      if (status == ARCHIVE_EOF) break;
      // libarchive's codes fall with severity, ARCHIVE_WARN being -20, ARCHIVE_FAILED -25 and
      // ARCHIVE_FATAL -30, so an entry whose header merely raised a warning is still unpacked.
      if (status < ARCHIVE_WARN) return std::unexpected(AppError::plugin("tar entry failed: " + archive_text()));
      if (auto unpacked = unpack(entry); !unpacked) return unpacked;
    }
    apply_folder_times();
    return {};
  }

 private:
  std::string archive_text() const {
    const char* text = archive_error_string(archive_);
    return text ? text : "unknown archive error";
  }

  // Checks run from the name to the type to the limits, and nothing is written for an entry until
  // they have passed. The file system is touched first when the parents are made.
  AppResult<void> unpack(archive_entry* entry) {
    const char* raw_name = archive_entry_pathname(entry);
    // The plain name can be missing when libarchive cannot convert it to the current locale; the
    // UTF-8 form is then tried.
    if (!raw_name) raw_name = archive_entry_pathname_utf8(entry);
    if (!raw_name) return std::unexpected(AppError::plugin("tar entry failed: entry without a path"));
    // For messages only; the path itself is built from the raw bytes.
    const std::string name = base::utf8::lossy(raw_name);

    const auto relative = safe_relative_path(raw_name);
    if (!relative) return std::unexpected(AppError::plugin("tar entry has unsafe path: " + name));
    const mode_t type = archive_entry_filetype(entry);
    // Hard links are asked for separately because tar marks them apart from the file type, so one
    // could otherwise pass as a regular file.
    if (archive_entry_hardlink(entry) || type == AE_IFLNK) {
      return std::unexpected(AppError::plugin("tar entry contains symlink/hardlink: " + name));
    }
    if (type != AE_IFREG && type != AE_IFDIR)
      return std::unexpected(AppError::plugin("tar entry has unsupported type: " + name));
    // Folders count too, and so does an entry for the destination itself. With a limit of 10 the
    // eleventh entry fails.
    if (++entries_ > limits_.max_entries) {
      return std::unexpected(
          AppError::plugin("tarball has too many entries (max " + std::to_string(limits_.max_entries) + ")"));
    }
    const auto declared = archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
    // Stops early on the declared size without adding it to the total; unpack_file counts the
    // bytes that really arrive. With a limit of 100 and 90 used, a declared 11 fails and 10
    // passes.
    if (declared > limits_.max_unpacked_bytes - unpacked_bytes_) return std::unexpected(too_much_data());

    const fs::path target = dest_ / *relative;
    std::error_code ec;
    // An archive may list "package/a.js" without an entry for "package", so missing parents are
    // made here.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(AppError::plugin(ec.message()));

    timespec mtime{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    if (type == AE_IFDIR) return unpack_folder(target, relative->empty(), archive_entry_perm(entry), mtime);
    return unpack_file(target, archive_entry_perm(entry), mtime);
  }

  AppError too_much_data() const {
    return AppError::plugin("tarball exceeds max unpacked size " + std::to_string(limits_.max_unpacked_bytes));
  }

  AppResult<void> unpack_folder(const fs::path& target, bool is_destination, mode_t mode, timespec mtime) {
    // The staging folder keeps its own private mode.
    if (is_destination) return {};
    std::error_code ec;
    // An existing folder is no error, which matters when files inside it came earlier in the
    // archive or the entry is repeated.
    fs::create_directories(target, ec);
    if (ec) return std::unexpected(AppError::plugin("unpack tar entry failed: " + ec.message()));
    if (::chmod(target.c_str(), folder_mode(mode)) != 0) {
      return std::unexpected(AppError::plugin("unpack tar entry failed: " + base::fs::last_error().message()));
    }
    // Set at the end: unpacking into a folder changes its time.
    folder_times_.emplace_back(target, mtime);
    return {};
  }

  AppResult<void> unpack_file(const fs::path& target, mode_t mode, timespec mtime) {
    // Nothing in the fresh staging folder is a link, and none is ever followed.
    base::fs::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(AppError::plugin("unpack tar entry failed: " + base::fs::last_error().message()));
    char buffer[32'768];
    while (true) {
      const la_ssize_t n = archive_read_data(archive_, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) return std::unexpected(AppError::plugin("unpack tar entry failed: " + archive_text()));
      // Tested before the chunk is written, so the files never hold more than the limit in total.
      if (static_cast<std::uint64_t>(n) > limits_.max_unpacked_bytes - unpacked_bytes_) {
        return std::unexpected(too_much_data());
      }
      unpacked_bytes_ += static_cast<std::uint64_t>(n);
      if (auto written = base::fs::write_all(fd.get(), std::string_view(buffer, static_cast<std::size_t>(n)));
          !written) {
        return std::unexpected(AppError::plugin("unpack tar entry failed: " + written.error().message()));
      }
    }
    // Set after the last write, which would otherwise move the modification time again. The first
    // slot is the access time, taken as now.
    const timespec times[2] = {{0, UTIME_NOW}, mtime};
    if (::fchmod(fd.get(), file_mode(mode)) != 0 || ::futimens(fd.get(), times) != 0) {
      return std::unexpected(AppError::plugin("unpack tar entry failed: " + base::fs::last_error().message()));
    }
    // Closed by hand because a delayed write error may surface only here, and a destructor could
    // not report it.
    if (auto closed = fd.close(); !closed) {
      return std::unexpected(AppError::plugin("unpack tar entry failed: " + closed.error().message()));
    }
    return {};
  }

  // Innermost folders last in the archive come first, so a parent's time is set after
  // its children's.
  void apply_folder_times() {
    // A time that cannot be set is ignored: the contents are complete by now, and the unpacking
    // still succeeds.
    for (auto it = folder_times_.rbegin(); it != folder_times_.rend(); ++it) {
      const timespec times[2] = {{0, UTIME_NOW}, it->second};
      (void)::utimensat(AT_FDCWD, it->first.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }

  archive* archive_;
  fs::path dest_;
  const downloads::ExtractLimits& limits_;
  std::uint64_t entries_ = 0;
  std::uint64_t unpacked_bytes_ = 0;
  std::vector<std::pair<fs::path, timespec>> folder_times_;
};

// Unpacks the archive into the folder made by create_destination.
AppResult<void> unpack_into(std::string_view bytes, const fs::path& dest, const downloads::ExtractLimits& limits) {
  // Only gzip data is a package tarball; libarchive would also read a bare tar.
  if (bytes.size() < 2 || bytes[0] != '\x1f' || bytes[1] != '\x8b') {
    return std::unexpected(AppError::plugin("tar entry failed: invalid gzip header"));
  }
  ArchivePtr reader(archive_read_new());
  if (!reader) return std::unexpected(AppError::plugin("tar entry failed: out of memory"));
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // No entries at all is an empty archive, not an error.
  archive_read_support_format_empty(reader.get());
  // libarchive reads straight from this memory, so `bytes` must stay valid until the run is over.
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    const char* text = archive_error_string(reader.get());
    return std::unexpected(AppError::plugin(std::string("tar entry failed: ") + (text ? text : "unreadable archive")));
  }
  return Extraction(reader.get(), dest, limits).run();
}

// The parents as needed, the folder itself exclusively and private: never one that
// already exists or a link someone else placed there.
AppResult<void> create_destination(const fs::path& dest) {
  std::error_code ec;
  fs::create_directories(dest.parent_path(), ec);
  if (ec) return std::unexpected(AppError::plugin(ec.message()));
  // mkdir fails if anything already has this name, a dangling link included, which
  // create_directories would not report for an existing folder.
  if (::mkdir(dest.c_str(), 0700) != 0) return std::unexpected(AppError::plugin(base::fs::last_error().message()));
  return {};
}

}  // namespace

AppResult<fs::path> extract_package(std::string_view bytes, const fs::path& dest,
                                    const downloads::ExtractLimits& limits) {
  // Returns before the cleanup below: when the folder could not be made, whatever stands at `dest`
  // may belong to someone else.
  if (auto created = create_destination(dest); !created) return std::unexpected(std::move(created.error()));
  // The lambda joins both steps into one result, so a failed unpacking and a missing package share
  // the same cleanup.
  auto package_root = [&]() -> AppResult<fs::path> {
    if (auto extracted = unpack_into(bytes, dest, limits); !extracted) {
      return std::unexpected(std::move(extracted.error()));
    }
    return resolve_package_dir(dest);
  }();
  // The folder is ours: what a failure left in it goes with it.
  if (!package_root) {
    std::error_code ec;
    // An error of the removal is dropped, and the caller gets the one that caused it.
    fs::remove_all(dest, ec);
  }
  return package_root;
}

AppResult<void> extract_tarball(std::string_view bytes, const fs::path& dest, const downloads::ExtractLimits& limits) {
  if (auto created = create_destination(dest); !created) return created;
  return unpack_into(bytes, dest, limits);
}

// symlink_status does not follow links, so a link named "package" does not count as the folder.
// The folder wins when both names exist, and its contents are not looked at. A path that cannot be
// examined counts as missing.
AppResult<fs::path> resolve_package_dir(const fs::path& dest) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(dest / "package", ec))) return dest / "package";
  if (fs::exists(fs::symlink_status(dest / "package.json", ec))) return dest;
  return std::unexpected(AppError::plugin("tarball does not contain package/ or package.json"));
}

}  // namespace postwren::plugin::tarball
