// The recovery-copy commands: the page hands the editor's unsaved state to the back
// end, which keeps it in the application-data folder until the text is saved or given
// up, and hands it back when the program starts again. Copies belong to the chosen
// workspace (its canonical folder); their relative paths pass the checks of every
// article command. They run off the main thread; the page sends one at a time, so
// each replaces the one before it.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "infra/recovery.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::recovery {

using infra::recovery::RecoveryCopy;

// What one copy may hold: room for an article of several MiB and its fields, not for
// whatever a page might send.
inline constexpr std::size_t kMaxBodyBytes = 16u << 20;
inline constexpr std::size_t kMaxFields = 32;
inline constexpr std::size_t kMaxFieldBytes = 256u << 10;
inline constexpr std::size_t kMaxReadFromBytes = 64u << 10;

// keep_recovery_copy: keeps the editor's state of the article in place of its last copy.
std::expected<void, std::string> keep_recovery_copy(commands::AppState& state, std::string relative_path,
                                                    std::map<std::string, std::string> fields, std::string body,
                                                    std::optional<base::json::Value> read_from);
// list_recovery_copies: the copies of the chosen workspace, newest first; none while no
// workspace is chosen.
std::expected<std::vector<RecoveryCopy>, std::string> list_recovery_copies(commands::AppState& state);
// discard_recovery_copy: removes the article's copy (the text was saved or given up).
std::expected<void, std::string> discard_recovery_copy(commands::AppState& state, std::string relative_path);

}  // namespace postwren::commands::recovery
