/*
 * Keeps the blog accounts in one JSON file and moves each password between its plain form in
 * memory and its protected form on disk. Reads go through load, which holds the mutex just for the
 * file; decryption then works on the caller's own copy. The two operations that change one
 * account, upsert and remove, hold the mutex across the whole read, change and write, so changes
 * running at once on the same store can't lose one another.
 */
#include "infra/accounts.hpp"

#include "base/json/form.hpp"
#include "base/log.hpp"
#include "infra/config/private_file.hpp"
#include "infra/crypto.hpp"

namespace postwren::infra::accounts {

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::infra::accounts";

// Built on the first call and shared by to_value and the Reader at the end, so writing and reading
// keep the same keys. The static local is initialised once even when several threads get here
// together.
const base::json::Form<CmsAccount>& account_form() {
  using A = CmsAccount;
  static const base::json::Form<A> f = std::move(base::json::Form<A>("CmsAccount")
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

}  // namespace

base::json::Value to_value(const CmsAccount& account) { return account_form().write(account); }

// The caller must hold mutex_. The text read has two layers: an error when reading failed, and an
// empty optional when there is no file, which becomes an empty map. Text that doesn't parse has to
// stay an error: taken as an empty map, it would let the next upsert replace the whole file with a
// single account.
AppResult<AccountMap> AccountStore::load_unlocked() const {
  auto text = config::read_if_present(folder_ / kAccountsFileName);
  if (!text) return std::unexpected(text.error());
  if (!*text) return AccountMap{};
  auto read = base::json::read_text<AccountMap>(**text);
  if (!read) return std::unexpected(AppError::json(std::move(read.error())));
  return std::move(*read);
}

AppResult<void> AccountStore::save_unlocked(const AccountMap& accounts) const {
  return config::write_private<AccountMap>(folder_, kAccountsFileName, base::json::json_of(accounts));
}

AppResult<AccountMap> AccountStore::load() const {
  std::lock_guard lock(mutex_);
  return load_unlocked();
}

AppResult<void> AccountStore::save(const AccountMap& accounts) const {
  std::lock_guard lock(mutex_);
  return save_unlocked(accounts);
}

AppResult<std::optional<CmsAccount>> AccountStore::get(std::string_view id) const {
  auto accounts = load();
  if (!accounts) return std::unexpected(accounts.error());
  auto it = accounts->find(std::string(id));
  if (it == accounts->end()) return std::optional<CmsAccount>{};
  CmsAccount account = std::move(it->second);
  // The mutex is free again by now, so a slow keychain doesn't hold up other file work. An empty
  // password is returned as it is, without decryption.
  if (!account.password.empty()) {
    auto plain = crypto::decrypt_secret(keychain_, id, account.password);
    if (!plain) return std::unexpected(plain.error());
    account.password = std::move(*plain);
  }
  return std::optional<CmsAccount>{std::move(account)};
}

AppResult<std::vector<CmsAccount>> AccountStore::list() const {
  auto checked = list_checked();
  if (!checked) return std::unexpected(checked.error());
  std::vector<CmsAccount> out;
  out.reserve(checked->size());
  for (auto& entry : *checked) out.push_back(std::move(entry.account));
  return out;
}

AppResult<std::vector<AccountStore::Checked>> AccountStore::list_checked() const {
  auto accounts = load();
  if (!accounts) return std::unexpected(accounts.error());
  std::vector<Checked> out;
  out.reserve(accounts->size());
  for (auto& [key, account] : *accounts) {
    Checked entry{std::move(account), std::nullopt};
    if (!entry.account.password.empty()) {
      if (auto plain = crypto::decrypt_secret(keychain_, entry.account.id, entry.account.password)) {
        entry.account.password = std::move(*plain);
      } else {
        // Logged before the error is moved into the entry, because its message can't be relied on
        // after the move.
        base::log::error(kLogTarget, "failed to decrypt account {}: {}", entry.account.id, plain.error().message());
        entry.password_error = std::move(plain.error());
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

AppResult<void> AccountStore::upsert(CmsAccount account) const {
  // Encryption comes before the lock, and its failure leaves the file untouched. An empty password
  // is stored empty.
  if (!account.password.empty() && !crypto::is_protected_form(account.password)) {
    auto stored = crypto::encrypt_secret(keychain_, account.id, account.password);
    if (!stored) return std::unexpected(stored.error());
    account.password = std::move(*stored);
  }
  std::lock_guard lock(mutex_);
  // Must be load_unlocked: load would lock mutex_ a second time on this thread, which std::mutex
  // doesn't allow.
  auto accounts = load_unlocked();
  if (!accounts) return std::unexpected(accounts.error());
  (*accounts)[account.id] = std::move(account);
  return save_unlocked(*accounts);
}

AppResult<void> AccountStore::remove(std::string_view id) const {
  {
    std::lock_guard lock(mutex_);
    auto accounts = load_unlocked();
    if (!accounts) return std::unexpected(accounts.error());
    accounts->erase(std::string(id));
    // A failed write returns before the keychain is touched, so an account still in the file keeps
    // the secret its password needs.
    if (auto saved = save_unlocked(*accounts); !saved) return saved;
  }
  crypto::delete_secret(keychain_, id);
  return {};
}

}  // namespace postwren::infra::accounts

namespace postwren::base::json {
Result<infra::accounts::CmsAccount> Reader<infra::accounts::CmsAccount>::read(const Node& node) {
  return infra::accounts::account_form().read(node);
}
}  // namespace postwren::base::json
