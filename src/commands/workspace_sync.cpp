/*
 * Answers the three sync commands in the same two steps: take a snapshot of the settings, then
 * pass it with the GitHub state and the pull note to the sync code. A failed snapshot returns its
 * error before the sync starts. Status, push and pull all share the one pull note in the state.
 */
#include "commands/workspace_sync.hpp"

namespace postwren::commands::workspace_sync {

namespace github_sync = postwren::workspace_sync;

std::expected<github_sync::SyncStatus, std::string> workspace_sync_status(commands::AppState& state) {
  auto settings = github_sync::snapshot_settings(state.config);
  if (!settings) return std::unexpected(settings.error());
  return github_sync::sync_status(state.github, *settings, state.pull_note);
}

std::expected<std::string, std::string> workspace_sync_push(commands::AppState& state) {
  auto settings = github_sync::snapshot_settings(state.config);
  if (!settings) return std::unexpected(settings.error());
  return github_sync::sync_push(state.github, *settings, state.pull_note);
}

std::expected<std::string, std::string> workspace_sync_pull(commands::AppState& state) {
  auto settings = github_sync::snapshot_settings(state.config);
  if (!settings) return std::unexpected(settings.error());
  return github_sync::sync_pull(state.github, *settings, state.pull_note);
}

}  // namespace postwren::commands::workspace_sync
