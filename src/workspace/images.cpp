/*
 * Turns a path into the bytes and MIME type of an image, or into a reason why there is none. Both
 * path entry points first reduce their input to a link-free path, one through the workspace
 * resolver and the other through the filesystem, then hand it to one shared reader. That reader
 * checks the name, opens the file, checks kind and size on the open descriptor, and takes the type
 * from the content. The name only admits a file: a PNG called "a.jpg" is given as image/png.
 */
#include "workspace/images.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/ascii.hpp"
#include "base/fs.hpp"

namespace postwren::workspace::images {

namespace fs = std::filesystem;

namespace {

struct ImageType {
  std::string_view mime_type;
  // Whether the file's first bytes are this type's signature.
  bool (*signed_by)(std::string_view head);
};

// The size test comes first because substr throws when the offset lies past the end; a head too
// short for the signature just does not match.
bool at(std::string_view head, std::size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}

constexpr std::array kTypes = {
    ImageType{"image/png", [](std::string_view h) { return at(h, 0, "\x89PNG\r\n\x1a\n"); }},
    ImageType{"image/jpeg", [](std::string_view h) { return at(h, 0, "\xff\xd8\xff"); }},
    ImageType{"image/gif", [](std::string_view h) { return at(h, 0, "GIF87a") || at(h, 0, "GIF89a"); }},
    ImageType{"image/webp", [](std::string_view h) { return at(h, 0, "RIFF") && at(h, 8, "WEBP"); }},
    ImageType{"image/bmp", [](std::string_view h) { return at(h, 0, "BM"); }},
    ImageType{"image/x-icon", [](std::string_view h) { return at(h, 0, std::string_view("\0\0\1\0", 4)); }},
    ImageType{"image/avif",
              [](std::string_view h) { return at(h, 4, "ftyp") && (at(h, 8, "avif") || at(h, 8, "avis")); }},
};

constexpr std::array<std::string_view, 8> kExtensions = {".png",  ".jpg", ".jpeg", ".gif",
                                                         ".webp", ".bmp", ".ico",  ".avif"};

// The signatures lie within a file's first bytes.
constexpr std::size_t kHeadSize = 12;

NoImage missing(std::string reason) { return NoImage{NoImage::Kind::Missing, std::move(reason)}; }
NoImage refused(std::string reason) { return NoImage{NoImage::Kind::Refused, std::move(reason)}; }

bool named_as_image(std::string_view name) {
  const std::string lower = base::ascii::to_lower(name);
  return std::any_of(kExtensions.begin(), kExtensions.end(), [&](std::string_view extension) {
    // Strictly longer, so a file called just ".png" does not count.
    return lower.size() > extension.size() && std::string_view(lower).ends_with(extension);
  });
}

// The view returned points at a literal in the type table, not into `head`, so it stays valid
// after the file's bytes are moved or freed.
std::optional<std::string_view> signed_type(std::string_view head) {
  head = head.substr(0, std::min(head.size(), kHeadSize));
  for (const ImageType& type : kTypes) {
    if (type.signed_by(head)) return type.mime_type;
  }
  return std::nullopt;
}

// Reads the file at `path`, the target of every link, if it is a regular image file.
ImageResult read_image(const fs::path& path) {
  // The name tested is that of the link's target: a link "a.png" to "notes.txt" is refused here,
  // before anything is opened.
  if (!named_as_image(path.filename().native())) return std::unexpected(refused("not named as an image"));
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  base::fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    const std::error_code error = base::fs::last_error();
    // Still possible after the callers' own checks, as the file can vanish before it is opened.
    if (error == std::errc::no_such_file_or_directory) return std::unexpected(missing("no such file"));
    return std::unexpected(refused(error.message()));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(refused(base::fs::last_error().message()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(refused("not a regular file"));
  // Read whole while the page waits: a file of gigabytes would hold it, and the memory.
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxImageBytes) {
    return std::unexpected(refused(fmt::format("larger than {} bytes", kMaxImageBytes)));
  }
  auto bytes = base::fs::read_all(fd.get(), static_cast<std::size_t>(st.st_size));
  if (!bytes) return std::unexpected(refused(bytes.error().message()));
  auto type = signed_type(*bytes);
  if (!type) return std::unexpected(refused("not an image"));
  return ImageFile{std::string(*type), std::move(*bytes)};
}

}  // namespace

std::optional<std::string_view> image_type(std::string_view name, std::string_view head) {
  return named_as_image(name) ? signed_type(head) : std::nullopt;
}

ImageResult workspace_image(const paths::Resolver& workspace, std::string_view relative) {
  std::vector<std::string_view> names;
  for (std::string_view name : paths::components(relative)) {
    if (name == "/") return std::unexpected(refused("not a relative path"));
    if (name == ".") continue;
    // Names are resolved as text before the disk is consulted: "a/../b.png" becomes "b.png" even
    // if "a" does not exist, while "a/../../b.png" finds the list empty at the second ".." and is
    // refused.
    if (name != "..") {
      names.push_back(name);
    } else if (names.empty()) {
      return std::unexpected(refused(paths::escapes_workspace().message()));
    } else {
      names.pop_back();
    }
  }
  std::string inside;
  for (std::string_view name : names) inside += (inside.empty() ? "" : "/") + std::string(name);
  if (auto valid = paths::validate_relative_path(inside); !valid) {
    return std::unexpected(refused(valid.error().message()));
  }
  // Asked before resolving, since every failure of the resolver below is reported as Refused.
  if (!paths::entry_exists(workspace.join(inside))) return std::unexpected(missing("no such file"));
  auto target = workspace.existing(inside);
  if (!target) return std::unexpected(refused(target.error().message()));
  return read_image(target->canonical);
}

ImageResult absolute_image(const fs::path& path) {
  if (!path.is_absolute()) return std::unexpected(refused("not an absolute path"));
  std::error_code error;
  // Needs every part of the path to exist, so a dangling link is reported as Missing too.
  fs::path canonical = fs::canonical(path, error);
  if (error == std::errc::no_such_file_or_directory) return std::unexpected(missing("no such file"));
  if (error) return std::unexpected(refused(error.message()));
  return read_image(canonical);
}

}  // namespace postwren::workspace::images
