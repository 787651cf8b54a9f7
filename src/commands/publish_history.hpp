// The publish-history commands over "history.jsonl" in the application-data folder.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "infra/publish_history.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::publish_history {

// The newest publish runs first, at most the setting `history_limit`; the file is
// read under the settings mutex.
std::expected<std::vector<infra::publish_history::SyncHistoryRecord>, std::string> list_history(
    commands::AppState& state);
// Deletes the file; no file is no error.
std::expected<void, std::string> clear_history(commands::AppState& state);

}  // namespace postwren::commands::publish_history
