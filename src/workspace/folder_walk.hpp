// The walk of the article index over a workspace: every Markdown file below it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/errors.hpp"

namespace postwren::workspace {

// One file met by the walk. The views last until the visit returns.
struct MarkdownFile {
  int folder_fd;              // the open folder it lies in
  const char* name;           // its name there
  std::string_view native;    // its path relative to the root as the file system has it
  std::string_view relative;  // the same as text (U+FFFD for bytes that are not UTF-8), "/" separators
  // Its metadata (links followed), null when it cannot be read.
  const struct stat* metadata;
  // The modification time in whole seconds, the current time without metadata.
  std::int64_t mtime;
  // A symbolic link whose target lies outside the root folder.
  bool escapes;
};

// What the walk does with a folder it cannot open or read to the end.
enum class Unlistable {
  // Walks on and logs the folder. A root that is not there (or is no folder) is
  // walked as empty.
  Skip,
  // Ends the walk with an Io error naming the folder, for callers that take the walk as
  // the complete list of files. A folder that vanished meanwhile is still skipped; the
  // root is not.
  Fail,
};

// Visits every entry below `root` whose name has the extension "md" (a file, a folder
// named x.md too, and a link that leads nowhere; FIFOs, sockets and devices are left
// out), depth first in the order the file system lists each folder, hidden names
// included. Links to folders are not followed (the root itself is). A failed visit
// ends the walk with its error, and so does a root that cannot be opened for any
// other reason than its absence, and any folder that cannot be opened for want of
// descriptors or memory: such a walk would be taken for the whole. The depth of the
// tree costs neither stack nor descriptors (see `FolderCursor`). On the way it
// removes the temporary files of the program's own writes that a crash left behind
// (see `base::fs::remove_if_stale_temporary`).
AppResult<void> walk_markdown_files(const std::filesystem::path& root,
                                    const std::function<AppResult<void>(const MarkdownFile&)>& visit,
                                    Unlistable unlistable = Unlistable::Skip);

// Whole seconds (towards the past) of a file's modification time, or of now when the
// metadata could not be read (`st` null).
std::int64_t modified_seconds(const struct stat* st);

}  // namespace postwren::workspace
