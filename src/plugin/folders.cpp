/*
 * Names, fills, compares, moves and clears the folders that a plugin passes through on its way to
 * being installed. A staging name is built from sanitized text and a time, and its fixed prefix is
 * what the later sweep for stale folders searches by. Moving tries a plain rename first and falls
 * back on the recursive copy. Nothing is kept between calls, and file system failures are mostly
 * returned as error codes.
 */
#include "plugin/folders.hpp"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/digest.hpp"
#include "base/random.hpp"
#include "base/timestamp.hpp"
#include "base/utf8.hpp"

namespace postwren::plugin::install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingPrefix = "postwren-plugin-";
// Room for the prefix, the seconds and a random suffix within a 255-byte name.
constexpr std::size_t kMaxSanitizedBytes = 200;

bool kept(std::uint32_t c) {
  if (c == '-' || c == '.' || c == '@' || c == '_') return true;
  const auto category = u_charType(static_cast<UChar32>(c));
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || category == U_DECIMAL_DIGIT_NUMBER ||
         category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// The path's components without empty ones and without "." after the first, the way
// "a//b/" and "a/./b" name "a/b".
std::vector<fs::path> components(const fs::path& p) {
  // A trailing slash yields an empty last part, which is dropped. A leading "." is kept, so "./a"
  // and "a" stay different here.
  std::vector<fs::path> out;
  for (const auto& part : p) {
    if (part.empty() || (part == "." && !out.empty())) continue;
    out.push_back(part);
  }
  return out;
}

}  // namespace

std::string sanitize(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto decoded = base::utf8::decode(text);
    if (decoded && kept(decoded->code_point)) {
      out.append(text.substr(0, decoded->length));
    } else {
      out += '_';
    }
    // An undecodable byte is skipped alone, so two stray bytes give two underscores and the loop
    // always advances.
    text.remove_prefix(decoded ? decoded->length : 1);
  }
  return out;
}

std::uint64_t now_seconds() {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, base::timestamp::now().seconds));
}

bool exists_here(const fs::path& path) {
  // The link itself is examined, so a dangling link still counts as something in the way.
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

fs::path staging_path(const fs::path& temp_dir, std::string_view text, std::uint64_t seconds) {
  std::string sanitized = sanitize(text);
  if (sanitized.size() > kMaxSanitizedBytes) {
    // Index 200 is the first byte to be dropped. If it continues a character, the cut steps back
    // to that character's lead byte: a three-byte character starting at 199 is dropped whole,
    // leaving 199 bytes.
    std::size_t cut = kMaxSanitizedBytes;
    while (cut > 0 && (static_cast<unsigned char>(sanitized[cut]) & 0xC0) == 0x80) --cut;
    sanitized.resize(cut);
  }
  // At most 16 + 200 + 1 + 10 = 227 bytes with ten-digit seconds; the random suffix below adds 9,
  // giving 236.
  const std::string name = std::string(kStagingPrefix) + sanitized + "-" + std::to_string(seconds);
  fs::path path = temp_dir / name;
  while (exists_here(path)) {
    const auto random = base::random::bytes(4);
    path = temp_dir /
           (name + "-" +
            base::digest::to_hex(std::string_view(reinterpret_cast<const char*>(random.data()), random.size())));
  }
  return path;
}

std::size_t remove_stale_staging_folders(const fs::path& temp_dir, std::int64_t now) {
  std::size_t removed = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(temp_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!it->path().filename().native().starts_with(kStagingPrefix)) continue;
    // lstat: a link is never taken for a folder. In a shared temporary folder only our
    // own folders are ours to remove.
    struct stat metadata {};
    // A folder aged exactly 3600 seconds stays; one aged 3601 goes. A modification time in the
    // future gives a negative age and also stays.
    if (::lstat(it->path().c_str(), &metadata) != 0 || !S_ISDIR(metadata.st_mode) || metadata.st_uid != ::geteuid() ||
        now - metadata.st_mtime <= kStaleStagingSeconds) {
      continue;
    }
    // Kept apart from the loop's error code, so that one folder that cannot be removed does not
    // end the sweep.
    std::error_code remove_error;
    if (fs::remove_all(it->path(), remove_error); !remove_error) ++removed;
  }
  return removed;
}

std::expected<void, std::error_code> copy_dir_all(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(ec);
  for (auto it = fs::directory_iterator(source, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return std::unexpected(ec);
    const fs::path to = target / it->path().filename();
    if (fs::is_directory(status)) {
      if (auto copied = copy_dir_all(it->path(), to); !copied) return copied;
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
      if (ec) return std::unexpected(ec);
    }
  }
  // A listing error also ends the loop, so it must be told apart here from having reached the end.
  if (ec) return std::unexpected(ec);
  return {};
}

bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ec_a, ec_b;
  const fs::path canonical_a = fs::canonical(a, ec_a);
  const fs::path canonical_b = fs::canonical(b, ec_b);
  // Canonical forms are used only as a pair: if one path does not resolve, comparing its raw form
  // with the other's canonical one could miss a match.
  if (!ec_a && !ec_b) return components(canonical_a) == components(canonical_b);
  return components(a) == components(b);
}

std::expected<void, std::error_code> move_dir(const fs::path& from, const fs::path& to, RenameFn rename) {
  if (rename(from.c_str(), to.c_str()) == 0) return {};
  // Saved at once, because later calls may overwrite errno.
  const int error = errno;
  if (error != EXDEV) return std::unexpected(std::error_code(error, std::system_category()));
  // A failed copy returns before the removal, so the source is still whole.
  if (auto copied = copy_dir_all(from, to); !copied) return copied;
  std::error_code ec;
  // The move counts as done once the copy is complete; a failure to remove the source is not
  // reported.
  fs::remove_all(from, ec);
  return {};
}

}  // namespace postwren::plugin::install
