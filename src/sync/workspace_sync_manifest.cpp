/*
 * Walks the workspace's Markdown files, records each one's git blob id under its relative path,
 * and reads a listed file's text back on request. Both jobs share one reader that insists on UTF-8
 * and keeps a vanished file apart from a failed read: the walk skips such a file, the later read
 * reports it as an error. A failed read ends the walk, so the caller gets an error and no partial
 * manifest.
 */
#include "sync/workspace_sync_manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "workspace/markdown_walk.hpp"

namespace postwren::sync::workspace_sync {

namespace fs = std::filesystem;

namespace {

AppError read_error(std::string_view shown_as, std::error_code cause) {
  return AppError::io(std::string(shown_as) + ": " + cause.message());
}

// The bytes of a file that must be UTF-8 text; nothing when it vanished.
AppResult<std::optional<std::string>> read_text(const fs::path& file, std::string_view shown_as) {
  auto bytes = base::fs::read_regular_file(file);
  if (!bytes) {
    if (bytes.error().value() == ENOENT) return std::nullopt;  // an errno value
    return std::unexpected(read_error(shown_as, bytes.error()));
  }
  if (!base::utf8::is_valid(*bytes)) {
    return std::unexpected(AppError::io(std::string(shown_as) + ": stream did not contain valid UTF-8"));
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
    // Looked up relative to the open folder and without following links, so a link or a folder
    // named like an article is skipped before its content is opened.
    if (::fstatat(found.folder_fd, found.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
    auto text = read_text(root / found.native, found.relative);
    if (!text) return std::unexpected(text.error());
    if (!*text) return {};
    manifest[std::string(found.relative)] = LocalFile{github::git_blob_id(**text, format), fs::path(found.native)};
    return {};
  };
  auto walked = workspace::walk_markdown_files(root, visit, workspace::Unlistable::Fail);
  if (!walked) return std::unexpected(walked.error());
  return manifest;
}

AppResult<std::string> read_local_text(const fs::path& root, const LocalFile& file) {
  auto text = read_text(root / file.native, file.native.native());
  if (!text) return std::unexpected(text.error());
  // The manifest named this file, so its absence is no longer an ordinary answer and becomes the
  // same kind of error as a failed read.
  if (!*text) {
    return std::unexpected(
        read_error(file.native.native(), std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  return std::move(**text);
}

}  // namespace postwren::sync::workspace_sync
