// settings.json in the application-data folder, with the secret members of the
// record kept in the keychain.
#pragma once

#include <filesystem>

#include "base/errors.hpp"
#include "infra/config/app_config.hpp"
#include "platform/keychain.hpp"

namespace postwren::infra::config {

class SettingsFile {
 public:
  // The file in `app_data_folder`; secrets go to `keychain`, which must outlive it.
  SettingsFile(std::filesystem::path app_data_folder, platform::keychain::Keychain& keychain)
      : folder_(std::move(app_data_folder)), keychain_(keychain) {}

  // Reads settings.json, reveals the secret members, migrates the record and, when the
  // migration changed it, writes it back. A missing file gives the default record and
  // is not created. The file is never changed by a failed load.
  AppResult<AppConfig> load_or_default() const;

  // Writes the whole record to settings.json with its secret members protected; the
  // record itself is not changed. The file is replaced atomically with mode 0600, so a
  // failure or a crash leaves the previous file. Takes no lock: callers hold the
  // settings mutex.
  AppResult<void> save(const AppConfig& config) const;

 private:
  const std::filesystem::path folder_;
  platform::keychain::Keychain& keychain_;
};

}  // namespace postwren::infra::config
