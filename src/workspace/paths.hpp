// The one resolver of the paths the front end sends, and the component rules every
// workspace path is compared by.
//
// A relative path from the front end must be non-empty, free of NUL, not absolute
// and without a ".." segment; the file or folder it leads to, symbolic links
// followed, must lie inside the canonical workspace folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"

namespace postwren::workspace::paths {

// The components of a path as the program compares them: the root "/" first when
// the path is absolute, then its segments without empty ones (repeated or trailing
// separators) and without "." except at the start of a relative path.
std::vector<std::string_view> components(std::string_view path);

// The path's own name: its last component, unless that is the root, "." or "..".
std::optional<std::string_view> final_name(std::string_view path);

// Whether `prefix`'s components begin `path`'s (/w/a starts with /w, /w2 does not).
bool starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

// The path as text, byte sequences that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// `path` with `root` removed from its front, component by component (the whole path
// when it does not lie under `root`), as text with every "\" replaced by "/".
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& root);

// The path rebuilt from its components; nothing on disk is looked at.
std::filesystem::path normalise_lexically(const std::filesystem::path& path);

// Whether a file name has the extension "md" exactly: a.md and ..md do, .md, a.MD and
// a.markdown do not.
bool has_markdown_extension(std::string_view name);

// Whether the path's metadata can be read, symbolic links followed.
bool exists(const std::filesystem::path& path);
// Whether anything is at the path, a dangling symbolic link included.
bool entry_exists(const std::filesystem::path& path);

// Fails with "Path resolution failed: invalid relative path" when the text is blank
// (after trimming Unicode white space), holds a NUL, begins with "/" or has a ".."
// segment between "/" or "\" separators. Callers go on with the untrimmed text.
AppResult<void> validate_relative_path(std::string_view relative);

// Where a relative path that names an existing file or folder leads.
struct ExistingTarget {
  // The target with every symbolic link resolved.
  std::filesystem::path canonical;
  // The entry itself: its canonical folder and its own name, so that a symbolic link
  // named by the front end is the thing removed or renamed, not what it points to.
  std::filesystem::path entry;
};

// Resolves relative paths against one workspace folder. Paths must have passed
// `validate_relative_path`.
class Resolver {
 public:
  // Fails with "Path resolution failed: canonicalize workspace: {error}".
  static AppResult<Resolver> open(const std::filesystem::path& workspace);

  // The workspace folder as configured, and its canonical form.
  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& canonical() const { return canonical_; }

  // The folder as configured joined with the relative path.
  std::filesystem::path join(std::string_view relative) const;

  // For a target that exists: fails with "canonicalize article: {error}" or "path
  // escapes workspace" (both after "Path resolution failed: ").
  AppResult<ExistingTarget> existing(std::string_view relative) const;

  // For a target about to be created: the nearest existing folder on its way must lie
  // inside the workspace ("path escapes workspace"); the result is that folder's
  // canonical path joined with the names still to be created. A symbolic link as the
  // last name is not followed.
  AppResult<std::filesystem::path> to_create(std::string_view relative) const;

  // Whether a canonical path lies inside the canonical workspace folder.
  bool contains(const std::filesystem::path& canonical_path) const { return starts_with(canonical_path, canonical_); }

 private:
  Resolver(std::filesystem::path folder, std::filesystem::path canonical)
      : folder_(std::move(folder)), canonical_(std::move(canonical)) {}

  std::filesystem::path folder_;
  std::filesystem::path canonical_;
};

// "Path resolution failed: path escapes workspace".
AppError escapes_workspace();

}  // namespace postwren::workspace::paths
