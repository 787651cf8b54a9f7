#include "commands/accounts.hpp"

#include "commands/audit.hpp"
#include "commands/state.hpp"

namespace postwren::commands::accounts {

namespace shell = platform::shell;

std::expected<base::json::Value, std::string> list_accounts(shell::AppHandle app) {
  auto listed = infra::accounts::list(app);
  if (!listed) return std::unexpected(listed.error().to_string());
  base::json::Value out = base::json::Value::array();
  for (const auto& account : *listed) out.push_back(infra::accounts::to_value(account));
  return out;
}

std::expected<void, std::string> save_account(shell::AppHandle app, commands::AppState& state,
                                              infra::accounts::CmsAccount account) {
  // An account that cannot be read back counts as new.
  auto existing = infra::accounts::get(app, account.id);
  const bool existed = existing && existing->has_value();
  const std::string id = account.id;
  const std::string details = "type=" + account.type;
  if (auto stored = infra::accounts::upsert(app, std::move(account)); !stored) {
    return std::unexpected(stored.error().to_string());
  }
  audit::record_user_event(state, existed ? "update" : "create", "cms_account", id, details);
  return {};
}

std::expected<void, std::string> delete_account(shell::AppHandle app, commands::AppState& state, std::string id) {
  if (auto removed = infra::accounts::remove(app, id); !removed) return std::unexpected(removed.error().to_string());
  audit::record_user_event(state, "delete", "cms_account", id, std::nullopt);
  return {};
}

}  // namespace postwren::commands::accounts
