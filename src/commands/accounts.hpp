// The CMS account commands.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "infra/accounts.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::accounts {

// Every account, passwords in plain text.
std::expected<std::vector<infra::accounts::CmsAccount>, std::string> list_accounts(commands::AppState& state);
// Stores the account (its password protected) and records "create" or "update".
std::expected<void, std::string> save_account(commands::AppState& state, infra::accounts::CmsAccount account);
// Removes the account and its keychain item and records "delete".
std::expected<void, std::string> delete_account(commands::AppState& state, std::string id);

}  // namespace postwren::commands::accounts
