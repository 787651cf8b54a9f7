// The local side of the workspace sync: every Markdown file of the workspace with the
// git blob id of its bytes, which is what a remote tree entry names its file by.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "workspace_sync/github_client.hpp"

namespace postwren::workspace_sync {

struct LocalFile {
  std::string blob_id;
  std::filesystem::path native;  // the relative path as the file system has it
};

struct Manifest {
  // Workspace-relative path ("/"-separated, UTF-8, a backslash kept as the character
  // it is) to the file.
  std::map<std::string, LocalFile> files;
  // Files whose relative path is not UTF-8 text, as text with U+FFFD for the bytes
  // that are not: GitHub cannot name them, so they take part in no sync.
  std::vector<std::string> unnameable;
};

// Every regular file below `root` whose name has the extension "md", to any depth,
// hidden ones included, whatever bytes it holds. Links are neither followed nor listed
// (the root itself is followed), nor are the program's own temporary files. The
// callers take the manifest as the complete list of local files (a push deletes on
// GitHub what it lacks), so it is complete or it fails with an Io error: a root that is
// missing or not a folder, a folder that cannot be listed, a file that cannot be read.
// A file that vanishes during the walk is left out.
AppResult<Manifest> build_workspace_manifest(const std::filesystem::path& root, github::ObjectFormat format);

// The bytes of a listed file; an Io error when it cannot be read.
AppResult<std::string> read_local_bytes(const std::filesystem::path& root, const LocalFile& file);

}  // namespace postwren::workspace_sync
