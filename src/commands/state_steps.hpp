// Running a step of a command under one of AppState's mutexes, with the texts the
// front end receives: "poisoned lock: another task failed inside" for a poisoned
// mutex and an AppError's display text for a failed step.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "commands/state.hpp"

namespace postwren::commands {

inline std::unexpected<std::string> failure(const AppError& error) { return std::unexpected(error.message()); }

template <class T>
using CommandResult = std::expected<T, std::string>;

// An AppResult as a command's outcome: its error as the display text.
template <class T>
CommandResult<T> command_result(AppResult<T>&& done) {
  if (!done) return failure(done.error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*done);
  }
}

// Runs `step` on the settings record while holding the settings mutex; `step` gives
// the command's own outcome (an expected with a text error).
template <class Step>
auto with_settings(commands::AppState& state, Step&& step) -> std::invoke_result_t<Step, infra::config::AppConfig&> {
  auto config = state.config.lock();
  if (!config) return std::unexpected(config.error().message());
  return std::forward<Step>(step)(**config);
}

// Stores the secrets that `change` brings into the settings record, holding no lock:
// `change` is tried on a copy of the record, whose new secrets go to the keychain now.
// The save that follows the real change under the settings mutex then finds them
// stored, and nobody waits on the keychain behind that mutex.
template <class Change>
CommandResult<void> store_secrets_of(commands::AppState& state, const Change& change) {
  auto preview = with_settings(
      state, [](const infra::config::AppConfig& config) -> CommandResult<infra::config::AppConfig> { return config; });
  if (!preview) return std::unexpected(preview.error());
  change(*preview);
  return command_result(state.settings_file.store_secrets(*preview));
}

// Runs `step` on the database connection while holding the database mutex; `step`
// gives an AppResult, whose error becomes its display text.
template <class Step>
auto with_database(commands::AppState& state, Step&& step)
    -> CommandResult<typename std::invoke_result_t<Step, infra::sqlite::Connection&>::value_type> {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error().message());
  return command_result(std::forward<Step>(step)((*db)->connection()));
}

// Runs `step` on the plugin registry while holding its mutex; `step` gives an
// AppResult, whose error becomes its display text.
template <class Step>
auto with_plugin_registry(commands::AppState& state, Step&& step)
    -> CommandResult<typename std::invoke_result_t<Step, postwren::plugin::registry::PluginRegistry&>::value_type> {
  auto registry = state.plugin_registry->lock();
  if (!registry) return std::unexpected(registry.error().message());
  return command_result(std::forward<Step>(step)(**registry));
}

}  // namespace postwren::commands
