/*
 * Connects the tray's menu to the application state. A click goes to the desktop tray code
 * together with a callback, and the callback moves cloud actions onto the blocking pool, so the
 * thread that delivers the click does not wait for the network. Their results end in the log.
 */
#include "commands/tray_actions.hpp"

#include "base/blocking_pool.hpp"
#include "base/log.hpp"
#include "commands/state.hpp"
#include "commands/workspace_sync.hpp"
#include "desktop/tray.hpp"
#include "workspace_sync/github_sync.hpp"

namespace postwren::commands::tray_actions {

namespace shell = platform::shell;
using desktop::tray::CloudAction;
using desktop::tray::kLogTarget;
namespace github_sync = postwren::workspace_sync;

namespace {

// `workspace_sync_status` as the record, for the log.
std::expected<github_sync::SyncStatus, std::string> cloud_status(AppState& state) {
  // The query works on settings taken out beforehand, which keeps AppState's rule that no mutex is
  // held across a network wait.
  auto settings = github_sync::snapshot_settings(state.config);
  if (!settings) return std::unexpected(settings.error());
  return github_sync::sync_status(state.github, *settings, state.pull_note);
}

// Each item runs its sync command on the blocking pool; a push's message is not
// shown, only failures and the status are logged.
void spawn_cloud_task(std::shared_ptr<AppState> state, CloudAction action) {
  // Capturing the shared pointer by value keeps AppState alive until the task has ended.
  base::blocking_pool::spawn([state, action] {
    switch (action) {
      case CloudAction::Push:
        if (auto pushed = workspace_sync::workspace_sync_push(*state); !pushed) {
          base::log::error(kLogTarget, "tray cloud push failed: {}", pushed.error());
        }
        break;
      case CloudAction::Status:
        if (auto status = cloud_status(*state); !status) {
          base::log::error(kLogTarget, "tray cloud status failed: {}", status.error());
        } else {
          base::log::info(kLogTarget, "tray cloud status: {}", github_sync::debug_string(*status));
        }
        break;
    }
  });
}

}  // namespace

void handle_menu_event(shell::AppHandle& app, const std::string& item_id) {
  auto state = app.try_state<AppState>();
  // Without a state the event is still handled, with a null tray handle, and a cloud action is
  // dropped silently.
  desktop::tray::handle_menu_event(app, item_id, state ? &state->tray : nullptr, [state](CloudAction action) {
    if (state) spawn_cloud_task(state, action);
  });
}

}  // namespace postwren::commands::tray_actions
