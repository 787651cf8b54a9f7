#include "commands/recovery.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json/text_writer.hpp"
#include "commands/state_steps.hpp"
#include "workspace/operations.hpp"
#include "workspace/paths.hpp"

namespace postwren::commands::recovery {

namespace {

namespace operations = postwren::workspace::operations;
using infra::config::AppConfig;

// The canonical folder of the chosen workspace, once `relative_path` has passed the
// checks of every article command.
CommandResult<std::string> checked_workspace(commands::AppState& state, const std::string& relative_path) {
  return with_settings(state, [&](AppConfig& config) -> CommandResult<std::string> {
    auto folder = operations::check_article_path(config.workspace_dir, relative_path);
    if (!folder) return failure(folder.error());
    return folder->string();
  });
}

std::unexpected<std::string> too_large(std::string_view what, std::size_t limit) {
  return std::unexpected(fmt::format("recovery copy refused: {} is larger than {} bytes", what, limit));
}

CommandResult<void> check_sizes(const std::map<std::string, std::string>& fields, const std::string& body,
                                const std::optional<base::json::Value>& read_from) {
  if (body.size() > kMaxBodyBytes) return too_large("the body", kMaxBodyBytes);
  if (fields.size() > kMaxFields) {
    return std::unexpected(fmt::format("recovery copy refused: more than {} fields", kMaxFields));
  }
  for (const auto& [name, text] : fields) {
    if (name.size() + text.size() > kMaxFieldBytes) return too_large("the field `" + name + "`", kMaxFieldBytes);
  }
  if (read_from && base::json::write_compact_lossy(*read_from).size() > kMaxReadFromBytes) {
    return too_large("`readFrom`", kMaxReadFromBytes);
  }
  return {};
}

}  // namespace

CommandResult<void> keep_recovery_copy(commands::AppState& state, std::string relative_path,
                                       std::map<std::string, std::string> fields, std::string body,
                                       std::optional<base::json::Value> read_from) {
  if (auto sized = check_sizes(fields, body, read_from); !sized) return sized;
  auto workspace = checked_workspace(state, relative_path);
  if (!workspace) return std::unexpected(workspace.error());
  RecoveryCopy copy{.workspace = std::move(*workspace),
                    .relative_path = std::move(relative_path),
                    .fields = std::move(fields),
                    .body = std::move(body),
                    .read_from = std::move(read_from)};
  if (auto kept = state.recovery.keep(std::move(copy)); !kept) return failure(kept.error());
  return {};
}

CommandResult<std::vector<RecoveryCopy>> list_recovery_copies(commands::AppState& state) {
  auto workspace = with_settings(state, [](AppConfig& config) -> CommandResult<std::optional<std::string>> {
    if (!config.workspace_dir) return std::nullopt;
    auto resolver = postwren::workspace::paths::Resolver::open(*config.workspace_dir);
    if (!resolver) return failure(resolver.error());
    return resolver->canonical().string();
  });
  if (!workspace) return std::unexpected(workspace.error());
  if (!*workspace) return std::vector<RecoveryCopy>{};
  return command_result(state.recovery.list(**workspace));
}

CommandResult<void> discard_recovery_copy(commands::AppState& state, std::string relative_path) {
  auto workspace = checked_workspace(state, relative_path);
  if (!workspace) return std::unexpected(workspace.error());
  return command_result(state.recovery.discard(*workspace, relative_path));
}

}  // namespace postwren::commands::recovery
