// The local side of the workspace sync: every Markdown file of the workspace with the
// git blob id of its bytes, which is what a remote tree entry names its file by.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "base/errors.hpp"
#include "sync/github_client.hpp"

namespace postwren::sync::workspace_sync {

struct LocalFile {
  std::string blob_id;
  std::filesystem::path native;  // the relative path as the file system has it
};

// Workspace-relative path as text ("/"-separated, U+FFFD for bytes that are not UTF-8)
// to the file.
using Manifest = std::map<std::string, LocalFile>;

// Every regular file below `root` whose name has the extension "md", to any depth,
// hidden ones included. Links are neither followed nor listed (the root itself is
// followed), nor are the program's own temporary files. The callers take the manifest
// as the complete list of local files (a push deletes on GitHub what it lacks), so it
// is complete or it fails with an Io error: a root that is missing or not a folder, a
// folder that cannot be listed, a file that cannot be read or is not UTF-8 text. A
// file that vanishes during the walk is left out.
AppResult<Manifest> build_workspace_manifest(const std::filesystem::path& root, github::ObjectFormat format);

// The text of a listed file; an Io error when it cannot be read or is not UTF-8.
AppResult<std::string> read_local_text(const std::filesystem::path& root, const LocalFile& file);

}  // namespace postwren::sync::workspace_sync
