#include "infra/accounts.hpp"

#include <mutex>

#include "base/log.hpp"
#include "infra/config/form.hpp"
#include "infra/config/private_file.hpp"
#include "infra/crypto.hpp"
#include "infra/paths.hpp"

namespace postwren::infra::accounts {

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::infra::accounts";

const config::Form<CmsAccount>& account_form() {
  using A = CmsAccount;
  static const config::Form<A> f = std::move(config::Form<A>("CmsAccount")
                                                 .required("id", &A::id)
                                                 .required("name", &A::name)
                                                 .required("type", &A::type)
                                                 .required("endpoint", &A::endpoint)
                                                 .required("username", &A::username)
                                                 .required("password", &A::password)
                                                 .optional("blogId", &A::blog_id)
                                                 .required("enabled", &A::enabled));
  return f;
}

std::mutex& file_mutex() {
  static std::mutex m;
  return m;
}

AppResult<AccountMap> load_unlocked(const std::filesystem::path& folder) {
  auto text = config::read_if_present(folder / kAccountsFileName);
  if (!text) return std::unexpected(text.error());
  if (!*text) return AccountMap{};
  auto read = base::json::read_text<AccountMap>(**text);
  if (!read) return std::unexpected(AppError::json(std::move(read.error())));
  return std::move(*read);
}

AppResult<void> save_unlocked(const std::filesystem::path& folder, const AccountMap& accounts) {
  return config::write_private(folder, kAccountsFileName, config::json_of(accounts));
}

// Runs `op` on the application-data folder of `app`.
template <class Op>
auto in_app_folder(const platform::shell::AppHandle& app, Op op) -> decltype(op(std::filesystem::path())) {
  auto folder = paths::app_data_dir(app);
  if (!folder) return std::unexpected(folder.error());
  return op(*folder);
}

}  // namespace

base::json::Value to_value(const CmsAccount& account) { return account_form().write(account); }

AppResult<AccountMap> load(const std::filesystem::path& app_data_folder) {
  std::lock_guard lock(file_mutex());
  return load_unlocked(app_data_folder);
}

AppResult<void> save(const std::filesystem::path& app_data_folder, const AccountMap& accounts) {
  std::lock_guard lock(file_mutex());
  return save_unlocked(app_data_folder, accounts);
}

AppResult<std::optional<CmsAccount>> get(const std::filesystem::path& app_data_folder, std::string_view id) {
  auto accounts = load(app_data_folder);
  if (!accounts) return std::unexpected(accounts.error());
  auto it = accounts->find(std::string(id));
  if (it == accounts->end()) return std::optional<CmsAccount>{};
  CmsAccount account = std::move(it->second);
  if (!account.password.empty()) {
    auto plain = crypto::decrypt_secret(id, account.password);
    if (!plain) return std::unexpected(plain.error());
    account.password = std::move(*plain);
  }
  return std::optional<CmsAccount>{std::move(account)};
}

AppResult<std::vector<CmsAccount>> list(const std::filesystem::path& app_data_folder) {
  auto accounts = load(app_data_folder);
  if (!accounts) return std::unexpected(accounts.error());
  std::vector<CmsAccount> out;
  out.reserve(accounts->size());
  for (auto& [key, account] : *accounts) {
    if (!account.password.empty()) {
      if (auto plain = crypto::decrypt_secret(account.id, account.password)) {
        account.password = std::move(*plain);
      } else {
        base::log::error(kLogTarget, "failed to decrypt account {}: {}", account.id, plain.error().to_string());
      }
    }
    out.push_back(std::move(account));
  }
  return out;
}

AppResult<void> upsert(const std::filesystem::path& app_data_folder, CmsAccount account) {
  if (!account.password.empty() && !crypto::is_protected_form(account.password)) {
    auto stored = crypto::encrypt_secret(account.id, account.password);
    if (!stored) return std::unexpected(stored.error());
    account.password = std::move(*stored);
  }
  std::lock_guard lock(file_mutex());
  auto accounts = load_unlocked(app_data_folder);
  if (!accounts) return std::unexpected(accounts.error());
  (*accounts)[account.id] = std::move(account);
  return save_unlocked(app_data_folder, *accounts);
}

AppResult<void> remove(const std::filesystem::path& app_data_folder, std::string_view id) {
  {
    std::lock_guard lock(file_mutex());
    auto accounts = load_unlocked(app_data_folder);
    if (!accounts) return std::unexpected(accounts.error());
    accounts->erase(std::string(id));
    if (auto saved = save_unlocked(app_data_folder, *accounts); !saved) return saved;
  }
  crypto::delete_secret(id);
  return {};
}

AppResult<AccountMap> load(const platform::shell::AppHandle& app) {
  return in_app_folder(app, [](const auto& folder) { return load(folder); });
}
AppResult<void> save(const platform::shell::AppHandle& app, const AccountMap& accounts) {
  return in_app_folder(app, [&](const auto& folder) { return save(folder, accounts); });
}
AppResult<std::optional<CmsAccount>> get(const platform::shell::AppHandle& app, std::string_view id) {
  return in_app_folder(app, [&](const auto& folder) { return get(folder, id); });
}
AppResult<std::vector<CmsAccount>> list(const platform::shell::AppHandle& app) {
  return in_app_folder(app, [](const auto& folder) { return list(folder); });
}
AppResult<void> upsert(const platform::shell::AppHandle& app, CmsAccount account) {
  return in_app_folder(app, [&](const auto& folder) { return upsert(folder, std::move(account)); });
}
AppResult<void> remove(const platform::shell::AppHandle& app, std::string_view id) {
  return in_app_folder(app, [&](const auto& folder) { return remove(folder, id); });
}

}  // namespace postwren::infra::accounts

namespace postwren::base::json {
Result<infra::accounts::CmsAccount> Reader<infra::accounts::CmsAccount>::read(const Node& node) {
  return infra::accounts::account_form().read(node);
}
}  // namespace postwren::base::json
