// The GitHub sync of the whole workspace with one branch: status (how many Markdown
// files differ either way), push (the workspace's Markdown files become the branch's,
// in one commit) and pull (the branch's Markdown files become the workspace's).
//
// Files are compared by git blob id: the id a remote tree gives each file against the
// id of the local bytes, so only files that differ cost a request. Nothing is stored
// between runs.
//
// The entry points for the IPC commands and the tray's Cloud Sync items:
//
//   auto settings = workspace_sync::snapshot_settings(state.config);   // under the settings mutex
//   auto message = workspace_sync::sync_push(state.github, *settings, state.pull_note);
//
// Each call blocks until GitHub has answered every request it makes (each bounded by
// the endpoint's time limits), so it belongs on the blocking pool. Nothing serialises
// the calls; they hold no lock while they run.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/errors.hpp"
#include "base/json/value.hpp"
#include "base/poisonable.hpp"
#include "infra/config/app_config.hpp"
#include "workspace_sync/github_client.hpp"
#include "workspace_sync/pull_note.hpp"

namespace postwren::workspace_sync {

// The result of a status. JSON: {"enabled", "lastSyncAt", "lastSyncResult", "ahead",
// "behind"}. No sync is recorded: the time is always null, and so is the result unless
// the last pull of the same target did not finish.
struct SyncStatus {
  bool enabled = false;
  std::optional<std::string> last_sync_at;
  std::optional<std::string> last_sync_result;  // kUnfinishedPull, or null
  std::uint64_t ahead = 0;   // local files the branch lacks or holds with other bytes, or cannot hold
  std::uint64_t behind = 0;  // branch files the workspace lacks or holds with other bytes

  friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

base::json::Value to_value(const SyncStatus& status);
// The record for logs: SyncStatus { enabled: true, last_sync_at: None, ... }.
std::string debug_string(const SyncStatus& status);

// What one sync works on, every setting present.
struct SyncTarget {
  std::filesystem::path workspace;
  std::string repo;  // as configured, for parse_repo
  std::string branch;
  std::string token;
};

// The operations. Failures are AppErrors: those of the GitHub client and the local
// listing, and for pull the file-system errors of writing and removing.
//
// Status: ahead and behind as described at SyncStatus, enabled.
AppResult<SyncStatus> get_sync_status(const github::Endpoint& endpoint, const SyncTarget& target);
// Push: "No changes to push" when the branch's Markdown files equal the workspace's;
// else one tree (new and changed files with their text, or as blobs made first when
// they are not UTF-8; branch files that have no local counterpart deleted; other files
// kept through the base tree), one commit "Sync workspace from PostWren at {RFC 3339
// UTC}" on the head, and the branch moved without force: "Pushed {n} changed files",
// then ", deleted {m} files" when m > 0. A branch file is deleted only when nothing at
// all is at its local path. A local file whose name is not UTF-8, or whose path the
// branch holds with a link, folder or submodule, fails the push before anything is
// written: "Path resolution failed: cannot push a.md (a folder on the branch), ...".
AppResult<std::string> push_to_github(const github::Endpoint& endpoint, const SyncTarget& target);
// Pull: once both sides are read, begins `note` (a note that cannot be written fails
// the pull before anything changes); then writes every branch file whose bytes differ
// from the local file (atomically, keeping the local file's permissions; a new file's
// folders are made one at a time inside the workspace), removes every listed local
// file the branch lacks, and returns "Pulled: {} updated, {} created, {} deleted". A
// path that leads outside the workspace is skipped. Local paths the sync cannot carry
// are left as they are and named after "; left alone: ": a link or folder where the
// branch has a file, a file where the branch has a link, folder or submodule, a file
// whose name is not UTF-8. Files written before a failure stay, and so does the note;
// a pull that gets to its end finishes it.
AppResult<std::string> pull_from_github(const github::Endpoint& endpoint, const SyncTarget& target, PullNote& note);

// The settings a sync reads, copied.
struct SyncSettings {
  std::optional<std::filesystem::path> workspace_dir;
  infra::config::WorkspaceSyncConfig sync;
};

// Copies them while holding the settings mutex, and only for the copy; fails with
// "poisoned lock: another task failed inside".
std::expected<SyncSettings, std::string> snapshot_settings(base::Poisonable<infra::config::AppConfig>& config);

// The three syncs from a settings copy, their failures as the texts the front end and
// the log show. The settings are tested in this order: provider "github" exactly
// ("Workspace sync provider is not configured"; status instead answers enabled false
// with both counts 0), repository ("GitHub repo not configured"), token ("GitHub token
// not configured"), workspace ("Workspace not selected"). An absent branch is
// "master"; present values are used as they are, also when empty. While `note` says a
// pull of the same workspace, repository and branch has not finished, a push then
// refuses with kUnfinishedPull, and a status gives that text as its lastSyncResult.
std::expected<SyncStatus, std::string> sync_status(const github::Endpoint& endpoint, const SyncSettings& settings,
                                                   const PullNote& note);
std::expected<std::string, std::string> sync_push(const github::Endpoint& endpoint, const SyncSettings& settings,
                                                  const PullNote& note);
std::expected<std::string, std::string> sync_pull(const github::Endpoint& endpoint, const SyncSettings& settings,
                                                  PullNote& note);

}  // namespace postwren::workspace_sync
