// The two sides of a sync, read before anything changes: the branch head, the local
// Markdown files and the Markdown files of the head's tree.
#pragma once

#include <string>
#include <vector>

#include "workspace_sync/github_client.hpp"
#include "workspace_sync/github_sync.hpp"
#include "workspace_sync/manifest.hpp"

namespace postwren::workspace_sync {

struct Sides {
  github::Repository repo;
  github::BranchHead head;
  Manifest local;
  github::RemoteTree remote;
};

// Parses the repository setting, reads the branch head, lists the workspace (hashed in
// the repository's object format) and reads the head's tree, in that order; the first
// failure ends it.
AppResult<Sides> read_both_sides(const github::Endpoint& endpoint, const SyncTarget& target);

// Whether the local file holds the bytes of the remote blob.
inline bool same_file(const LocalFile& local, const std::string& remote_blob_id) {
  return local.blob_id == remote_blob_id;
}

// A path and what keeps a sync from carrying it across: "link.md (a symbolic link on
// the branch)".
std::string blocked(std::string_view path, std::string_view reason);

// The local files that cannot go to the branch: those GitHub cannot name, and those
// whose path the branch holds with something other than a Markdown file. Each as
// `blocked` writes it.
std::vector<std::string> blocked_local_files(const Sides& sides);

}  // namespace postwren::workspace_sync
