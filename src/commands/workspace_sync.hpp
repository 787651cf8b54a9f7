// The workspace sync commands: status, push and pull of the workspace's Markdown files
// against the configured GitHub branch. Each copies the settings it needs under the
// settings mutex, releases it, and runs the sync on the calling (blocking-pool) thread.
#pragma once

#include <expected>
#include <string>

#include "commands/state.hpp"
#include "workspace_sync/github_sync.hpp"

namespace postwren::commands::workspace_sync {

std::expected<postwren::workspace_sync::SyncStatus, std::string> workspace_sync_status(commands::AppState& state);
// `workspace_sync_push` and `workspace_sync_pull`: the outcome message.
std::expected<std::string, std::string> workspace_sync_push(commands::AppState& state);
std::expected<std::string, std::string> workspace_sync_pull(commands::AppState& state);

}  // namespace postwren::commands::workspace_sync
