/*
 * Compares the workspace's Markdown files with those of one branch by blob id, and turns the
 * differences into two counts or one commit. The sync_ functions take a copy of the settings, turn
 * it into a target, consult the pull note, run the operation and reduce its error to text. Status
 * and push both start from read_both_sides, whose result ties the local listing to one head
 * commit. A push builds its tree and commit on that same head and moves the branch last, so a
 * failure at an earlier step leaves the branch where it was.
 */
#include "workspace_sync/github_sync.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json/form.hpp"
#include "base/timestamp.hpp"
#include "base/utf8.hpp"
#include "workspace/paths.hpp"
#include "workspace_sync/sides.hpp"

namespace postwren::workspace_sync {

namespace {

// Built at the first call and shared afterwards; the language makes the initialisation of a local
// static thread-safe, so syncs on several threads may call this.
const base::json::Form<SyncStatus>& status_form() {
  using S = SyncStatus;
  static const base::json::Form<S> f = std::move(base::json::Form<S>("SyncStatus")
                                                     .required("enabled", &S::enabled)
                                                     .optional("lastSyncAt", &S::last_sync_at)
                                                     .optional("lastSyncResult", &S::last_sync_result)
                                                     .required("ahead", &S::ahead)
                                                     .required("behind", &S::behind));
  return f;
}

// The debug format quotes and escapes the text, so a"b shows as Some("a\"b") and a line break
// cannot split a log entry.
std::string debug_text(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({:?})", *text) : "None";
}

// The settings tests shared by the three syncs.
std::expected<SyncTarget, std::string> target_of(const SyncSettings& settings) {
  // The first failing test decides the message: with repository and token both absent, only the
  // repository is reported. The dereferences in the last statement rely on the tests before it.
  const auto& sync = settings.sync;
  if (sync.provider != "github") return std::unexpected(std::string("Workspace sync provider is not configured"));
  if (!sync.github_repo) return std::unexpected(std::string("GitHub repo not configured"));
  if (!sync.github_token) return std::unexpected(std::string("GitHub token not configured"));
  if (!settings.workspace_dir) return std::unexpected(AppError::workspace_not_selected().message());
  return SyncTarget{*settings.workspace_dir, *sync.github_repo, sync.github_branch.value_or("master"),
                    *sync.github_token};
}

// A new or changed file of a push: its text inside the tree request, or, for bytes
// that are not UTF-8 (JSON carries text only), a blob made first.
AppResult<github::TreeChange> changed_file(const github::Repository& repo, const std::filesystem::path& workspace,
                                           const std::string& path, const LocalFile& local) {
  // The manifest keeps an id and a path, not the bytes, so they are read again here. A file that
  // vanished since the listing fails the push.
  auto bytes = read_local_bytes(workspace, local);
  if (!bytes) return std::unexpected(bytes.error());
  if (base::utf8::is_valid(*bytes)) return github::TreeChange{.path = path, .content = std::move(*bytes)};
  auto blob = repo.create_blob(*bytes);
  if (!blob) return std::unexpected(blob.error());
  return github::TreeChange{.path = path, .blob_sha = std::move(*blob)};
}

// A sync's outcome with its error as the text the front end and the log show.
template <class T>
std::expected<T, std::string> as_text(AppResult<T> done) {
  if (!done) return std::unexpected(done.error().message());
  return std::move(*done);
}

}  // namespace

// The head comes first because the other two reads depend on it. A failed local listing ends the
// call before the tree is requested.
AppResult<Sides> read_both_sides(const github::Endpoint& endpoint, const SyncTarget& target) {
  auto name = github::parse_repo(target.repo);
  if (!name) return std::unexpected(name.error());
  auto repo = github::Repository::open(endpoint, *name, target.token);
  if (!repo) return std::unexpected(repo.error());
  auto head = repo->get_branch_info(target.branch);
  if (!head) return std::unexpected(head.error());
  // Local ids must use the repository's own hash or no file would ever match: a commit id of 40
  // digits selects SHA-1, one of 64 selects SHA-256.
  auto local = build_workspace_manifest(target.workspace, github::object_format_of(head->commit_sha));
  if (!local) return std::unexpected(local.error());
  // Read by the head's tree id, not by branch name, so the listing belongs to that commit even if
  // the branch moves in between.
  auto remote = repo->get_tree_entries(head->tree_sha);
  if (!remote) return std::unexpected(remote.error());
  return Sides{std::move(*repo), std::move(*head), std::move(*local), std::move(*remote)};
}

std::string blocked(std::string_view path, std::string_view reason) { return fmt::format("{} ({})", path, reason); }

std::vector<std::string> blocked_local_files(const Sides& sides) {
  std::vector<std::string> out;
  for (const auto& path : sides.local.unnameable) out.push_back(blocked(path, "its name is not UTF-8 text"));
  for (const auto& [path, file] : sides.local.files) {
    // An occupied path is not among the remote files, so without this test the push would take the
    // local file for a new one and replace the link or folder.
    if (auto taken = sides.remote.occupied.find(path); taken != sides.remote.occupied.end()) {
      out.push_back(blocked(path, taken->second));
    }
  }
  return out;
}

base::json::Value to_value(const SyncStatus& status) { return status_form().write(status); }

std::string debug_string(const SyncStatus& status) {
  return fmt::format("SyncStatus {{ enabled: {}, last_sync_at: {}, last_sync_result: {}, ahead: {}, behind: {} }}",
                     status.enabled, debug_text(status.last_sync_at), debug_text(status.last_sync_result), status.ahead,
                     status.behind);
}

// With no common ancestor to consult, a file that differs counts on both sides. Local a.md and
// b.md against a branch with another b.md and c.md give ahead 2 (a, b) and behind 2 (b, c).
AppResult<SyncStatus> get_sync_status(const github::Endpoint& endpoint, const SyncTarget& target) {
  auto sides = read_both_sides(endpoint, target);
  if (!sides) return std::unexpected(sides.error());
  const auto& local_files = sides->local.files;
  const auto& remote_files = sides->remote.files;
  // A local file the branch cannot hold is ahead: it is not there.
  SyncStatus status{.enabled = true, .ahead = sides->local.unnameable.size()};
  for (const auto& [path, local] : local_files) {
    const auto remote = remote_files.find(path);
    if (remote == remote_files.end() || !same_file(local, remote->second)) ++status.ahead;
  }
  // A file deleted locally counts here too, although a push would delete it from the branch.
  for (const auto& [path, blob_id] : remote_files) {
    const auto local = local_files.find(path);
    if (local == local_files.end() || !same_file(local->second, blob_id)) ++status.behind;
  }
  return status;
}

AppResult<std::string> push_to_github(const github::Endpoint& endpoint, const SyncTarget& target) {
  auto sides = read_both_sides(endpoint, target);
  if (!sides) return std::unexpected(sides.error());

  // All or nothing: a file that cannot go up stops the push before anything is written.
  if (const auto refused = blocked_local_files(*sides); !refused.empty()) {
    return std::unexpected(AppError::path_resolution(fmt::format("cannot push {}", fmt::join(refused, ", "))));
  }

  std::vector<github::TreeChange> changes;
  for (const auto& [path, local] : sides->local.files) {
    const auto remote = sides->remote.files.find(path);
    if (remote != sides->remote.files.end() && same_file(local, remote->second)) continue;
    auto change = changed_file(sides->repo, target.workspace, path, local);
    if (!change) return std::unexpected(change.error());
    changes.push_back(std::move(*change));
  }
  // Taken before deletions join the same list: 3 changes followed by 2 deletions make a size of 5,
  // so 5 - 3 = 2 are reported as deleted.
  const std::size_t changed = changes.size();
  for (const auto& [path, blob_id] : sides->remote.files) {
    // Something the listing leaves out (a link, a folder) stands there: the branch
    // keeps its copy.
    if (sides->local.files.contains(path) || workspace::paths::entry_exists(target.workspace / path)) continue;
    // With neither content nor blob id set, the entry means a deletion.
    changes.push_back({.path = path});
  }
  // Returning here keeps a push without differences from adding an empty commit.
  if (changes.empty()) return std::string("No changes to push");
  const std::size_t deleted = changes.size() - changed;

  auto tree = sides->repo.create_tree_with_items(sides->head.tree_sha, changes);
  if (!tree) return std::unexpected(tree.error());
  const std::string message = "Sync workspace from PostWren at " +
                              base::timestamp::rfc3339(base::timestamp::now(), base::timestamp::Zone::PlusZero);
  // The parent is the head read at the start. If someone else has moved the branch since, this
  // commit does not descend from the new head and the update below is refused, so their work is
  // not overwritten.
  auto commit = sides->repo.create_commit(message, *tree, sides->head.commit_sha);
  if (!commit) return std::unexpected(commit.error());
  if (auto moved = sides->repo.update_ref(target.branch, *commit); !moved) return std::unexpected(moved.error());

  // The first count may be 0: a push that only removes one file gives "Pushed 0 changed files,
  // deleted 1 files".
  std::string outcome = fmt::format("Pushed {} changed files", changed);
  if (deleted > 0) outcome += fmt::format(", deleted {} files", deleted);
  return outcome;
}

std::expected<SyncSettings, std::string> snapshot_settings(base::Poisonable<infra::config::AppConfig>& config) {
  auto guard = config.lock();
  if (!guard) return std::unexpected(guard.error().message());
  // The result is built before the guard is destroyed, so the whole copy happens under the lock.
  return SyncSettings{(*guard)->workspace_dir, (*guard)->workspace_sync.clone()};
}

std::expected<SyncStatus, std::string> sync_status(const github::Endpoint& endpoint, const SyncSettings& settings,
                                                   const PullNote& note) {
  // Tested ahead of target_of, which would report the same setting as an error; here it means the
  // sync is switched off.
  if (settings.sync.provider != "github") return SyncStatus{};
  auto target = target_of(settings);
  if (!target) return std::unexpected(target.error());
  auto status = as_text(get_sync_status(endpoint, *target));
  // A failed status keeps its own error; a successful one keeps its counts and gains the text.
  if (status && note.unfinished(target->workspace, target->repo, target->branch)) {
    status->last_sync_result = std::string(kUnfinishedPull);
  }
  return status;
}

std::expected<std::string, std::string> sync_push(const github::Endpoint& endpoint, const SyncSettings& settings,
                                                  const PullNote& note) {
  auto target = target_of(settings);
  if (!target) return std::unexpected(target.error());
  // The files an unfinished pull of this branch did not reach would go up as local
  // changes.
  if (note.unfinished(target->workspace, target->repo, target->branch)) {
    // A branch file the pull had yet to create is missing locally, so a push would even delete it
    // from the branch.
    return std::unexpected(std::string(kUnfinishedPull));
  }
  return as_text(push_to_github(endpoint, *target));
}

// An unfinished note does not stop a pull, since running one to its end is what clears it.
std::expected<std::string, std::string> sync_pull(const github::Endpoint& endpoint, const SyncSettings& settings,
                                                  PullNote& note) {
  auto target = target_of(settings);
  if (!target) return std::unexpected(target.error());
  return as_text(pull_from_github(endpoint, *target, note));
}

}  // namespace postwren::workspace_sync
