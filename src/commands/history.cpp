/*
 * Lists and clears the history records kept under the application's data directory, turning store
 * errors into command errors.
 */
#include "commands/history.hpp"

#include "commands/state_steps.hpp"
#include "infra/history.hpp"

namespace postwren::commands::history {

std::expected<base::json::Value, std::string> list_history(commands::AppState& state) {
  using Listed = std::expected<base::json::Value, std::string>;
  return with_settings(state, [&](infra::config::AppConfig& config) -> Listed {
    // The limit is taken from the settings at each call, so a changed limit applies from the next
    // listing.
    auto records = infra::history::list(state.app_data_dir, config.history_limit);
    if (!records) return failure(records.error());
    return infra::history::to_json(*records);
  });
}

std::expected<void, std::string> clear_history(commands::AppState& state) {
  if (auto cleared = infra::history::clear(state.app_data_dir); !cleared) return failure(cleared.error());
  return {};
}

}  // namespace postwren::commands::history
