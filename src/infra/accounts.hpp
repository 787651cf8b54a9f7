// CMS accounts: self-hosted blogs published to over metaWeblog, kept in
// accounts.json in the application-data folder as one object from account id to
// account. Passwords are plain in memory and protected in the file (infra::crypto).
//
// Every operation reads the file anew and every change rewrites it whole, atomically
// and with mode 0600. The store's mutex serialises the file work, so readers on
// worker threads never meet a half-done change; keychain work happens outside it.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/json/record_reader.hpp"
#include "platform/keychain.hpp"

namespace postwren::infra::accounts {

inline constexpr std::string_view kAccountsFileName = "accounts.json";

struct CmsAccount {
  std::string id;
  std::string name;
  std::string type;
  std::string endpoint;
  std::string username;
  // Plain in memory; a stored form in the file.
  std::string password;
  std::optional<std::string> blog_id;
  bool enabled = false;

  friend bool operator==(const CmsAccount&, const CmsAccount&) = default;
};

// Keys id, name, type, endpoint, username, password, blogId, enabled; blogId null
// when absent.
base::json::Value to_value(const CmsAccount& account);

using AccountMap = std::map<std::string, CmsAccount>;

class AccountStore {
 public:
  // accounts.json in `app_data_folder`; passwords go to `keychain`, which must outlive
  // the store.
  AccountStore(std::filesystem::path app_data_folder, platform::keychain::Keychain& keychain)
      : folder_(std::move(app_data_folder)), keychain_(keychain) {}

  // The accounts of the file, passwords in their stored forms; no file is no account.
  AppResult<AccountMap> load() const;

  // Writes the accounts as they are (passwords already in stored form).
  AppResult<void> save(const AccountMap& accounts) const;

  // The account stored under `id`, its password revealed; none when there is no such
  // account; an error when the password cannot be revealed.
  AppResult<std::optional<CmsAccount>> get(std::string_view id) const;

  // Every account, passwords revealed. A password that cannot be revealed is logged
  // and left in its stored form; the account is listed all the same.
  AppResult<std::vector<CmsAccount>> list() const;

  // An account as `list_checked` gives it: the password revealed, or left in its stored
  // form with the reason it could not be revealed.
  struct Checked {
    CmsAccount account;
    std::optional<AppError> password_error;
  };
  // `list`, keeping each failure beside its account, for callers that must not take a
  // stored form for the password.
  AppResult<std::vector<Checked>> list_checked() const;

  // Protects the plain password (a password already in stored form is kept) and stores
  // the account under its id, replacing one with that id.
  AppResult<void> upsert(CmsAccount account) const;

  // Removes the account under `id` (if any), rewrites the file, then deletes the
  // account's keychain item.
  AppResult<void> remove(std::string_view id) const;

 private:
  AppResult<AccountMap> load_unlocked() const;
  AppResult<void> save_unlocked(const AccountMap& accounts) const;

  const std::filesystem::path folder_;
  platform::keychain::Keychain& keychain_;
  // Serialises the file work; keychain work happens outside it.
  mutable std::mutex mutex_;
};

}  // namespace postwren::infra::accounts

namespace postwren::base::json {
template <>
struct Reader<infra::accounts::CmsAccount> {
  static Result<infra::accounts::CmsAccount> read(const Node& node);
};
}  // namespace postwren::base::json
