// Image files as the preview shows them: an article's own images, read-only, of image
// types only, and nothing else of the disk.
//
// A file counts as an image when its name ends in an image type's extension (png, jpg,
// jpeg, gif, webp, bmp, ico, avif; any case) and its first bytes are an image type's
// signature; it is read only when it is a regular file (links followed), which is
// checked on the opened file, so that a FIFO or a device named like an image is never
// waited on, and when it is at most kMaxImageBytes long.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/paths.hpp"

namespace postwren::workspace::images {

// The largest image file the preview is given.
inline constexpr std::uintmax_t kMaxImageBytes = 64u << 20;

struct ImageFile {
  std::string mime_type;
  std::string bytes;
};

// Why no image is given.
struct NoImage {
  enum class Kind {
    Missing,  // nothing is there
    Refused,  // something is, but it is no image the preview may show
  };
  Kind kind;
  std::string reason;
};

using ImageResult = std::expected<ImageFile, NoImage>;

// The image type (its MIME type) of a file named `name` whose first bytes are `head`
// (at least the first 12, when the file has them), or nothing.
std::optional<std::string_view> image_type(std::string_view name, std::string_view head);

// The image at `relative`, a path in the workspace with "/" between its names: ".."
// takes back the name before it (an article's "../pictures/a.png" from its folder), and
// may not climb out of the workspace; then the path goes through the workspace-path
// resolver, so that no link leads out either.
ImageResult workspace_image(const paths::Resolver& workspace, std::string_view relative);

// The image at the absolute path `path` on this machine.
ImageResult absolute_image(const std::filesystem::path& path);

}  // namespace postwren::workspace::images
