#include "commands/tray_actions.hpp"

#include "base/blocking_pool.hpp"
#include "base/log.hpp"
#include "commands/state.hpp"
#include "desktop/tray.hpp"

namespace postwren::commands::tray_actions {

namespace shell = platform::shell;
using desktop::tray::CloudAction;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::tray";

// What stops a cloud item before any request: the sync settings checked in the order
// the sync commands check them (empty: the status is the disabled one). The GitHub
// sync operations are not part of this build, so settings that pass every check stop
// at that.
std::string cloud_outcome(AppState& state, CloudAction action) {
  std::optional<std::filesystem::path> workspace;
  infra::config::WorkspaceSyncConfig sync;
  {
    auto config = state.config.lock();
    if (!config) return config.error().message();
    workspace = (*config)->workspace_dir;
    sync = (*config)->workspace_sync;
  }
  if (sync.provider != "github") {
    if (action == CloudAction::Status) return {};
    return "Workspace sync provider is not configured";
  }
  if (!sync.github_repo) return "GitHub repo not configured";
  if (!sync.github_token) return "GitHub token not configured";
  if (!workspace) return "Workspace not selected";
  return "GitHub sync is not available in this build";
}

void spawn_cloud_task(std::shared_ptr<AppState> state, CloudAction action) {
  base::blocking_pool::spawn([state, action] {
    const auto failure = cloud_outcome(*state, action);
    switch (action) {
      case CloudAction::Push:
        base::log::error(kLogTarget, "tray cloud push failed: {}", failure);
        break;
      case CloudAction::Pull:
        base::log::error(kLogTarget, "tray cloud pull failed: {}", failure);
        break;
      case CloudAction::Status:
        if (failure.empty()) {
          base::log::info(kLogTarget,
                          "tray cloud status: SyncStatus {{ enabled: false, last_sync_at: None, "
                          "last_sync_result: None, ahead: 0, behind: 0 }}");
        } else {
          base::log::error(kLogTarget, "tray cloud status failed: {}", failure);
        }
        break;
    }
  });
}

}  // namespace

void handle_menu_event(shell::AppHandle& app, const std::string& item_id) {
  auto state = app.try_state<AppState>();
  desktop::tray::handle_menu_event(app, item_id, state ? &state->tray : nullptr, [state](CloudAction action) {
    if (state) spawn_cloud_task(state, action);
  });
}

}  // namespace postwren::commands::tray_actions
