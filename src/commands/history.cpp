#include "commands/history.hpp"

#include "commands/state_steps.hpp"
#include "infra/history.hpp"
#include "infra/paths.hpp"

namespace postwren::commands::history {

std::expected<base::json::Value, std::string> list_history(platform::shell::AppHandle app, commands::AppState& state) {
  using Listed = std::expected<base::json::Value, std::string>;
  return with_settings(state, [&](infra::config::AppConfig& config) -> Listed {
    auto folder = infra::paths::app_data_dir(app);
    if (!folder) return failure(folder.error());
    auto records = infra::history::list(*folder, config.history_limit);
    if (!records) return failure(records.error());
    return infra::history::to_json(*records);
  });
}

std::expected<void, std::string> clear_history(platform::shell::AppHandle app) {
  auto folder = infra::paths::app_data_dir(app);
  if (!folder) return failure(folder.error());
  if (auto cleared = infra::history::clear(*folder); !cleared) return failure(cleared.error());
  return {};
}

}  // namespace postwren::commands::history
