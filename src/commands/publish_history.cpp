/*
 * Runs the history commands against the store in the application-data folder and hands its errors
 * back as strings.
 */
#include "commands/publish_history.hpp"

#include "commands/state_steps.hpp"

namespace postwren::commands::publish_history {

std::expected<std::vector<infra::publish_history::SyncHistoryRecord>, std::string> list_history(
    commands::AppState& state) {
  return with_settings(state, [&](infra::config::AppConfig& config) {
    return command_result(infra::publish_history::list(state.app_data_dir, config.history_limit));
  });
}

std::expected<void, std::string> clear_history(commands::AppState& state) {
  // Clearing needs no setting, so unlike the listing it does not go through `with_settings`.
  if (auto cleared = infra::publish_history::clear(state.app_data_dir); !cleared) return failure(cleared.error());
  return {};
}

}  // namespace postwren::commands::publish_history
