/*
 * Passes each request to the account store and, once a save or a removal has succeeded, writes the
 * matching audit event. A store failure returns its message and leaves no event; a failed event is
 * only logged, so the caller still gets success.
 */
#include "commands/accounts.hpp"

#include "commands/audit.hpp"
#include "commands/state.hpp"
#include "commands/state_steps.hpp"

namespace postwren::commands::accounts {

namespace actions = infra::audit::actions;

std::expected<std::vector<infra::accounts::CmsAccount>, std::string> list_accounts(commands::AppState& state) {
  return command_result(state.accounts.list());
}

std::expected<void, std::string> save_account(commands::AppState& state, infra::accounts::CmsAccount account) {
  // An account that cannot be read back counts as new.
  auto existing = state.accounts.get(account.id);
  // Looked up before the upsert, since afterwards the account would exist in either case.
  const bool existed = existing && existing->has_value();
  // Taken out now because the upsert moves `account` away, while the event still needs both texts.
  const std::string id = account.id;
  const std::string details = "type=" + account.type;
  if (auto stored = state.accounts.upsert(std::move(account)); !stored) {
    return std::unexpected(stored.error().message());
  }
  audit::record_user_event(state, existed ? actions::kUpdateAccount : actions::kCreateAccount, id, details);
  return {};
}

std::expected<void, std::string> delete_account(commands::AppState& state, std::string id) {
  if (auto removed = state.accounts.remove(id); !removed) return std::unexpected(removed.error().message());
  audit::record_user_event(state, actions::kDeleteAccount, id, std::nullopt);
  return {};
}

}  // namespace postwren::commands::accounts
