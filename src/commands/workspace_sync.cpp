#include "commands/workspace_sync.hpp"

#include "sync/workspace_sync.hpp"

namespace postwren::commands::workspace_sync {

namespace sync = postwren::sync::workspace_sync;

std::expected<base::json::Value, std::string> workspace_sync_status(commands::AppState& state) {
  auto settings = sync::snapshot_settings(state.config);
  if (!settings) return std::unexpected(settings.error());
  auto status = sync::sync_status(state.github, *settings);
  if (!status) return std::unexpected(status.error());
  return sync::to_json(*status);
}

std::expected<std::string, std::string> workspace_sync_push(commands::AppState& state) {
  auto settings = sync::snapshot_settings(state.config);
  if (!settings) return std::unexpected(settings.error());
  return sync::sync_push(state.github, *settings);
}

std::expected<std::string, std::string> workspace_sync_pull(commands::AppState& state) {
  auto settings = sync::snapshot_settings(state.config);
  if (!settings) return std::unexpected(settings.error());
  return sync::sync_pull(state.github, *settings);
}

}  // namespace postwren::commands::workspace_sync
