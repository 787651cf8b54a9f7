#include "workspace_sync/manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "workspace/folder_walk.hpp"

namespace postwren::workspace_sync {

namespace fs = std::filesystem;

namespace {

AppError read_error(std::string_view shown_as, std::error_code cause) {
  return AppError::io(std::string(shown_as) + ": " + cause.message());
}

// The bytes of a file; nothing when it vanished.
AppResult<std::optional<std::string>> read_bytes(std::expected<std::string, std::error_code> bytes,
                                                 std::string_view shown_as) {
  if (!bytes) {
    if (bytes.error().value() == ENOENT) return std::nullopt;  // an errno value
    return std::unexpected(read_error(shown_as, bytes.error()));
  }
  return std::move(*bytes);
}

}  // namespace

AppResult<Manifest> build_workspace_manifest(const fs::path& root, github::ObjectFormat format) {
  Manifest manifest;
  auto visit = [&](const workspace::MarkdownFile& found) -> AppResult<void> {
    // Left behind by a crash, never the user's file, whatever its name ends with.
    if (base::fs::is_temporary_name(found.name)) return {};
    struct stat st;
    if (::fstatat(found.folder_fd, found.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
    if (!base::utf8::is_valid(found.native)) {
      manifest.unnameable.push_back(base::utf8::lossy(found.native));
      return {};
    }
    // Through the walk's folder: the path from the root may be too long for the system.
    auto bytes = read_bytes(base::fs::read_regular_file(found.folder_fd, found.name), found.native);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return {};
    // Keyed by the path as it is: a backslash is part of a name here, not a separator.
    manifest.files[std::string(found.native)] = LocalFile{github::git_blob_id(**bytes, format), fs::path(found.native)};
    return {};
  };
  auto walked = workspace::walk_markdown_files(root, visit, workspace::Unlistable::Fail);
  if (!walked) return std::unexpected(walked.error());
  return manifest;
}

AppResult<std::string> read_local_bytes(const fs::path& root, const LocalFile& file) {
  auto bytes = read_bytes(base::fs::read_regular_file(root / file.native), file.native.native());
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) {
    return std::unexpected(
        read_error(file.native.native(), std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  return std::move(**bytes);
}

}  // namespace postwren::workspace_sync
