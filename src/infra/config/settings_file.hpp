// settings.json in the application-data folder, with the secret members of the
// record kept in the keychain.
#pragma once

#include <filesystem>
#include <memory>

#include "base/errors.hpp"
#include "infra/config/app_config.hpp"
#include "infra/config/secrets.hpp"
#include "platform/keychain.hpp"

namespace postwren::infra::config {

// Copies are handles on one file: they share what it remembers of its stored secrets.
class SettingsFile {
 public:
  // The file in `app_data_folder`; secrets go to `keychain`, which must outlive it.
  SettingsFile(std::filesystem::path app_data_folder, platform::keychain::Keychain& keychain)
      : folder_(std::move(app_data_folder)), keychain_(keychain), secrets_(std::make_shared<SecretForms>()) {}

  // Reads settings.json, reveals the secret members, migrates the record and, when the
  // migration changed it, writes it back. A missing file gives the default record and
  // is not created. The file is never changed by a failed load. Secrets that have no
  // stored form yet (the default bridge token, plain values of an older file) are put
  // into the keychain now, at start-up, so that no later save waits on it for them.
  AppResult<AppConfig> load_or_default() const;

  // Writes the whole record to settings.json with its secret members protected; the
  // record itself is not changed. The file is replaced atomically with mode 0600, so a
  // failure or a crash leaves the previous file. Takes no lock: callers hold the
  // settings mutex. Only secrets that differ from what the file last held go to the
  // keychain, and none at all when `store_secrets` has stored them already.
  AppResult<void> save(const AppConfig& config) const;

  // Puts the secrets of `config` that the file does not hold yet into the keychain,
  // without writing the file. A change that brings new secrets calls this before it
  // takes the settings mutex, so that its save holds the mutex without waiting on the
  // keychain.
  AppResult<void> store_secrets(const AppConfig& config) const;

 private:
  const std::filesystem::path folder_;
  platform::keychain::Keychain& keychain_;
  const std::shared_ptr<SecretForms> secrets_;
};

}  // namespace postwren::infra::config
