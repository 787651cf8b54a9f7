/*
 * Fetches a package archive into memory, checks it, and only then touches the disk.
 * download_and_extract_tarball chains the steps: download_tarball returns the checked bytes,
 * create_destination makes the folder, unpack_into hands a libarchive reader to an Extraction, and
 * resolve_package_dir picks the root. extract_tarball enters the same path at the folder step, for
 * bytes the caller already holds. Failures travel back as AppError values. The whole archive stays
 * in one string until unpacking ends, because the reader works directly on that memory, while the
 * entry and byte counters live in the Extraction, so each archive needs a new one.
 */
#include "plugin/tarball.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "plugin/official_catalog.hpp"

namespace postwren::plugin::tarball {

namespace fs = std::filesystem;
namespace http = platform::http;

namespace {

constexpr unsigned kNonOfficialRedirects = 3;

// ---------------------------------------------------------------------------------
// Download

AppResult<void> check_address(std::string_view url, const TarballExpectations& expected,
                              const downloads::DownloadOptions& options) {
  if (expected.official) return catalog::validate_official_tarball_url(url, options.official_prefix);
  if (!url.starts_with("https://")) return std::unexpected(AppError::plugin("tarball url must use https"));
  return {};
}

// Shared by the check of the announced length and that of the received body, so both report a
// difference in the same words.
std::string size_mismatch(std::uint64_t expected, std::uint64_t got) {
  return "tarball size mismatch: expected " + std::to_string(expected) + ", got " + std::to_string(got);
}

// The checks of the announced length, made before the body is read.
std::optional<AppError> refuse_announced_length(const http::ResponseHead& head, const TarballExpectations& expected) {
  // A length that is no number counts as none.
  const auto length = head.content_length();
  // A reply without a usable length passes here; the byte cap given to the client and the size
  // check after the download then bound it.
  if (!length) return std::nullopt;
  // The exact size goes first: with 1000 expected and 40000000 announced, the caller reads of a
  // mismatch, not of a tarball that is too large.
  if (expected.expected_size && *length != *expected.expected_size) {
    return AppError::plugin(size_mismatch(*expected.expected_size, *length));
  }
  // The limit itself is allowed: 33554432 bytes pass, 33554433 do not.
  if (*length > kMaxTarballBytes) {
    return AppError::plugin("tarball too large: " + std::to_string(*length) + " bytes (max " +
                            std::to_string(kMaxTarballBytes) + ")");
  }
  return std::nullopt;
}

// The registry's Subresource Integrity text names the algorithm before a "-", the
// Base64 digest after it, and options after a "?".
struct SriDigest {
  // Both views point into the integrity text given to sri_digests, so that text must outlive them.
  std::string_view algorithm;
  std::string_view base64;
};

// For example, "sha1-AAA= sha512-BBB=?x" gives {sha1, AAA=} and {sha512, BBB=}, in the order of
// the text. Neither the algorithm names nor the Base64 are judged here.
std::vector<SriDigest> sri_digests(std::string_view integrity) {
  std::vector<SriDigest> out;
  std::size_t at = 0;
  while (at < integrity.size()) {
    const std::size_t blank = integrity.find_first_of(" \t\r\n", at);
    const std::string_view token = integrity.substr(at, blank == std::string_view::npos ? blank : blank - at);
    at = blank == std::string_view::npos ? integrity.size() : blank + 1;
    const std::string_view digest = token.substr(0, token.find('?'));
    const auto dash = digest.find('-');
    // Two blanks in a row produce an empty token, which has no dash and is dropped here along with
    // malformed ones.
    if (dash == std::string_view::npos) continue;
    out.push_back(SriDigest{digest.substr(0, dash), digest.substr(dash + 1)});
  }
  return out;
}

// The algorithms an integrity text may name, strongest first: the SHA-2 family of
// Subresource Integrity, then the SHA-1 that older registry documents carry.
struct SriAlgorithm {
  std::string_view name;
  // Must return the raw digest bytes, not hexadecimal: Subresource Integrity encodes the raw bytes
  // in Base64.
  std::string (*raw_digest)(std::string_view);
};
// The order is part of the check: check_integrity decides on the first row that the text names, so
// a new algorithm belongs at the place its strength gives it.
constexpr SriAlgorithm kSriAlgorithms[] = {
    {"sha512", &base::digest::sha512_raw},
    {"sha384", &base::digest::sha384_raw},
    {"sha256", &base::digest::sha256_raw},
    {"sha1", &base::digest::sha1_raw},
};

// Checks the registry's integrity text with the strongest algorithm it names that is
// known here: one of its digests of that algorithm must match, as Subresource
// Integrity has it. Nothing is checked (and false returned) when it names none.
std::expected<bool, AppError> check_integrity(std::string_view bytes, std::string_view integrity) {
  const auto digests = sri_digests(integrity);
  for (const SriAlgorithm& algorithm : kSriAlgorithms) {
    std::vector<std::string_view> expected;
    for (const auto& d : digests) {
      if (d.algorithm == algorithm.name) expected.push_back(d.base64);
    }
    // Only an algorithm the text does not name leads on to the next row. For "sha1-X sha512-Y" the
    // sha512 row decides alone, and a matching X cannot make up for a wrong Y.
    if (expected.empty()) continue;
    const std::string computed = base::base64::encode(algorithm.raw_digest(bytes));
    if (std::find(expected.begin(), expected.end(), computed) != expected.end()) return true;
    return std::unexpected(AppError::plugin("tarball integrity mismatch: expected " + std::string(integrity) +
                                            ", got " + std::string(algorithm.name) + "-" + computed));
  }
  return false;
}

// The SHA-256 stands apart from the registry's values: when given it must match, whatever they
// say. Of the registry's two, the SHA-1 is consulted only when the integrity text is absent or
// names no known algorithm.
AppResult<void> check_digests(std::string_view bytes, const TarballExpectations& expected) {
  if (expected.expected_sha256) {
    const std::string computed = base::digest::sha256_hex(bytes);
    if (!base::ascii::equals_ignoring_case(*expected.expected_sha256, computed)) {
      return std::unexpected(
          AppError::plugin("tarball sha256 mismatch: expected " + *expected.expected_sha256 + ", got " + computed));
    }
  }
  if (expected.registry_integrity) {
    auto checked = check_integrity(bytes, *expected.registry_integrity);
    if (!checked) return std::unexpected(std::move(checked.error()));
    // True means a digest matched, which settles the registry's part; false means nothing was
    // compared, so the SHA-1 below still has its turn.
    if (*checked) return {};
  }
  if (expected.registry_shasum) {
    const std::string computed = base::digest::to_hex(base::digest::sha1_raw(bytes));
    if (!base::ascii::equals_ignoring_case(*expected.registry_shasum, computed)) {
      return std::unexpected(
          AppError::plugin("tarball shasum mismatch: expected " + *expected.registry_shasum + ", got " + computed));
    }
  }
  return {};
}

AppResult<std::string> download_tarball(std::string_view url, const TarballExpectations& expected,
                                        const downloads::DownloadOptions& options) {
  if (auto address = check_address(url, expected, options); !address) return std::unexpected(address.error());

  auto client_options = downloads::client_options(options, options.download_time_limit,
                                                  expected.official ? 0 : kNonOfficialRedirects, kMaxTarballBytes);
  // Goes with refuse_announced_length, which treats an unreadable length as none; the client must
  // not fail the exchange over it first.
  client_options.tolerate_unreadable_content_length = true;
  // A refused status or announced length ends the exchange before the body.
  client_options.read_body_if = [&expected](const http::ResponseHead& head) {
    // The callback can only answer yes or no, so the reason for a refusal is lost here and is
    // worked out again from the head once perform returns. The captured reference is good for that
    // long, since the client does not outlive this function.
    return head.success() && !refuse_announced_length(head, expected);
  };
  auto client = http::Client::create(std::move(client_options));
  if (!client) return std::unexpected(AppError::plugin("download tarball failed: " + client.error()));
  auto response = client->perform(http::Request{.url = std::string(url)});
  if (!response) {
    const http::Failure& failure = response.error();
    // The stage picks the wording: a failure of the request itself is a failed download, while a
    // later one is a failed read unless the body ran over the cap.
    if (failure.stage() == http::Failure::Stage::Request) {
      return std::unexpected(AppError::plugin("download tarball failed: " + failure.message()));
    }
    if (failure.body_too_large()) {
      return std::unexpected(AppError::plugin("tarball exceeds max size " + std::to_string(kMaxTarballBytes)));
    }
    return std::unexpected(AppError::plugin("read tarball failed: " + failure.message()));
  }

  const http::ResponseHead& head = response->head;
  if (head.status >= 400)
    return std::unexpected(AppError::plugin("download tarball failed: " + downloads::error_status_text(head)));
  if (!head.success()) return std::unexpected(AppError::plugin("download tarball returned HTTP " + head.status_line()));
  // Must precede the look at the body: after a refusal the body was not read, and the size check
  // below would report a wrong count instead of the announced one.
  if (auto refused = refuse_announced_length(head, expected)) return std::unexpected(std::move(*refused));

  std::string bytes = std::move(response->body);
  // Needed even after the announced length was checked, because a reply may have carried none.
  if (expected.expected_size && bytes.size() != *expected.expected_size) {
    return std::unexpected(AppError::plugin(size_mismatch(*expected.expected_size, bytes.size())));
  }
  if (auto digests = check_digests(bytes, expected); !digests) return std::unexpected(digests.error());
  return bytes;
}

// ---------------------------------------------------------------------------------
// Extraction

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

// The owner may always read and write (and search a folder); nobody else may write;
// set-id and sticky bits are dropped.
mode_t file_mode(mode_t archived) { return (archived & 0755) | 0600; }
// For example, 0777 becomes 0755 and 0640 becomes 0740. Without the owner's write and search bits,
// later entries could not be created inside the folder.
mode_t folder_mode(mode_t archived) { return (archived & 0755) | 0700; }

// The entry's path without "." components, or nothing when it is absolute or climbs
// with "..". An empty result names the destination itself.
std::optional<fs::path> safe_relative_path(std::string_view name) {
  // "./package//a.js" gives "package/a.js". "a/../b" is refused although it would stay inside,
  // since any ".." component is; a name such as "..a" is an ordinary one.
  if (name.starts_with('/')) return std::nullopt;
  fs::path relative;
  std::size_t at = 0;
  // The bound includes the end of the name, where substr yields an empty component that is
  // skipped. For "a/" the positions are 0, then 2, then 3, which ends the loop; an empty name
  // takes one pass and gives an empty path.
  while (at <= name.size()) {
    const std::size_t slash = std::min(name.find('/', at), name.size());
    const std::string_view component = name.substr(at, slash - at);
    at = slash + 1;
    if (component == "..") return std::nullopt;
    if (component.empty() || component == ".") continue;
    relative /= std::string(component);
  }
  return relative;
}

// Carries the state of one pass over one archive. run reads the headers, unpack judges each entry
// before anything is written for it, and unpack_file or unpack_folder does the writing. The reader
// and the limits are borrowed and must outlive the object.
class Extraction {
 public:
  Extraction(archive* a, fs::path dest, const downloads::ExtractLimits& limits)
      : archive_(a), dest_(std::move(dest)), limits_(limits) {}

  AppResult<void> run() {
    while (true) {
      archive_entry* entry = nullptr;
      const int status = archive_read_next_header(archive_, &entry);
      if (status == ARCHIVE_EOF) break;
      // libarchive's statuses fall as they get worse, so ARCHIVE_WARN and milder ones still give a
      // usable entry, while anything below ends the extraction.
      if (status < ARCHIVE_WARN) return std::unexpected(AppError::plugin("tar entry failed: " + archive_text()));
      if (auto unpacked = unpack(entry); !unpacked) return unpacked;
    }
    apply_folder_times();
    return {};
  }

 private:
  std::string archive_text() const {
    const char* text = archive_error_string(archive_);
    // libarchive may have no message to give, and building a string from null is undefined.
    return text ? text : "unknown archive error";
  }

  AppResult<void> unpack(archive_entry* entry) {
    const char* raw_name = archive_entry_pathname(entry);
    // The first call gives null when the stored name cannot be expressed in the current locale;
    // the UTF-8 form is then tried.
    if (!raw_name) raw_name = archive_entry_pathname_utf8(entry);
    if (!raw_name) return std::unexpected(AppError::plugin("tar entry failed: entry without a path"));
    const std::string name = base::utf8::lossy(raw_name);

    // The raw name is judged and later used for the target; the lossy copy serves only the
    // messages, since its replaced bytes could name a different file.
    const auto relative = safe_relative_path(raw_name);
    if (!relative) return std::unexpected(AppError::plugin("tar entry has unsafe path: " + name));
    const mode_t type = archive_entry_filetype(entry);
    // libarchive has no file type for a hard link, so it shows only through its link target and
    // needs its own test.
    if (archive_entry_hardlink(entry) || type == AE_IFLNK) {
      return std::unexpected(AppError::plugin("tar entry contains symlink/hardlink: " + name));
    }
    if (type != AE_IFREG && type != AE_IFDIR)
      return std::unexpected(AppError::plugin("tar entry has unsupported type: " + name));
    // Folders count too, as does an entry for the destination itself. With a maximum of 2, the
    // third entry fails.
    if (++entries_ > limits_.max_entries) {
      return std::unexpected(
          AppError::plugin("tarball has too many entries (max " + std::to_string(limits_.max_entries) + ")"));
    }
    const auto declared = archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
    // An early refusal, before the file is created; unpack_file counts the real bytes again. With
    // a maximum of 100 and 70 already unpacked, a declared 40 exceeds the remaining 30. The
    // subtraction cannot wrap, because unpacked_bytes_ never passes the maximum.
    if (declared > limits_.max_unpacked_bytes - unpacked_bytes_) return std::unexpected(too_much_data());

    const fs::path target = dest_ / *relative;
    std::error_code ec;
    // An archive may hold a file without an entry for its folder, or list the folder later.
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
    fs::create_directories(target, ec);
    if (ec) return std::unexpected(AppError::plugin("unpack tar entry failed: " + ec.message()));
    // Set explicitly because create_directories applies the process's umask and leaves the mode of
    // an existing folder alone, such as one made earlier as a parent.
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
      // Tested before the write, so the bytes on disk never pass the limit, whatever size the
      // header declared.
      if (static_cast<std::uint64_t>(n) > limits_.max_unpacked_bytes - unpacked_bytes_) {
        return std::unexpected(too_much_data());
      }
      unpacked_bytes_ += static_cast<std::uint64_t>(n);
      if (auto written = base::fs::write_all(fd.get(), std::string_view(buffer, static_cast<std::size_t>(n)));
          !written) {
        return std::unexpected(AppError::plugin("unpack tar entry failed: " + written.error().message()));
      }
    }
    // Comes after the last write, which would otherwise replace the archived modification time.
    // The first element is the access time, set to now.
    const timespec times[2] = {{0, UTIME_NOW}, mtime};
    if (::fchmod(fd.get(), file_mode(mode)) != 0 || ::futimens(fd.get(), times) != 0) {
      return std::unexpected(AppError::plugin("unpack tar entry failed: " + base::fs::last_error().message()));
    }
    // Closed by hand rather than left to the destructor, because a delayed write error may show up
    // only here.
    if (auto closed = fd.close(); !closed) {
      return std::unexpected(AppError::plugin("unpack tar entry failed: " + closed.error().message()));
    }
    return {};
  }

  // Innermost folders last in the archive come first, so a parent's time is set after
  // its children's.
  void apply_folder_times() {
    for (auto it = folder_times_.rbegin(); it != folder_times_.rend(); ++it) {
      // The result is dropped on purpose: a folder with the wrong time does not make the unpacked
      // package unusable.
      const timespec times[2] = {{0, UTIME_NOW}, it->second};
      (void)::utimensat(AT_FDCWD, it->first.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }

  archive* archive_;
  fs::path dest_;
  const downloads::ExtractLimits& limits_;
  std::uint64_t entries_ = 0;
  // Bytes written over all files so far, at most max_unpacked_bytes; both size checks subtract it
  // from that maximum and rely on this.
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
  // The reader keeps a pointer into bytes instead of a copy, so the caller's buffer must stay
  // alive until run has returned.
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
  // mkdir fails when the name is taken, whereas create_directories would accept a folder that is
  // already there.
  if (::mkdir(dest.c_str(), 0700) != 0) return std::unexpected(AppError::plugin(base::fs::last_error().message()));
  return {};
}

}  // namespace

AppResult<fs::path> download_and_extract_tarball(std::string_view url, const fs::path& dest,
                                                 const TarballExpectations& expected,
                                                 const downloads::DownloadOptions& options) {
  auto bytes = download_tarball(url, expected, options);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Returns before the clean-up below, so a folder that already existed at dest is not deleted.
  if (auto created = create_destination(dest); !created) return std::unexpected(std::move(created.error()));
  // Unpacking and finding the package are gathered into one result, so a failure of either reaches
  // the same clean-up.
  auto package_root = [&]() -> AppResult<fs::path> {
    if (auto extracted = unpack_into(*bytes, dest, options.extract); !extracted) {
      return std::unexpected(std::move(extracted.error()));
    }
    return resolve_package_dir(dest);
  }();
  // The folder is ours: what a failure left in it goes with it.
  if (!package_root) {
    // A failed removal is ignored, and the caller gets the error that caused it.
    std::error_code ec;
    fs::remove_all(dest, ec);
  }
  return package_root;
}

AppResult<void> extract_tarball(std::string_view bytes, const fs::path& dest, const downloads::ExtractLimits& limits) {
  if (auto created = create_destination(dest); !created) return created;
  return unpack_into(bytes, dest, limits);
}

AppResult<fs::path> resolve_package_dir(const fs::path& dest) {
  std::error_code ec;
  // The status of the name itself is read, so a link called "package" does not count as the
  // folder. A missing name is simply no folder, which is why ec is not looked at. When both forms
  // are present, package/ wins.
  if (fs::is_directory(fs::symlink_status(dest / "package", ec))) return dest / "package";
  if (fs::exists(fs::symlink_status(dest / "package.json", ec))) return dest;
  return std::unexpected(AppError::plugin("tarball does not contain package/ or package.json"));
}

}  // namespace postwren::plugin::tarball
