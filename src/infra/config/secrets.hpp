// The secret members of the settings sections (the bridge token, the two GitHub
// tokens, the AI key and the three object-store secret keys) in settings.json. Each
// lives in a keychain item of its own and the file holds "__KEYRING__", or the
// "__ENC__" form when the keychain refuses it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "infra/config/app_config.hpp"
#include "platform/keychain.hpp"

namespace postwren::infra::config {

// What settings.json holds for each secret member: the stored form, and the plain value
// it stands for, as last read or written. A member whose value is still the remembered
// one is written back in its remembered form without asking the keychain, so only a
// secret that changed costs a keychain call (which may take seconds).
//
// Thread rules: any thread. Keychain writes are made one at a time, and the memory is
// updated with each; looking a form up never waits for a keychain call.
class SecretForms {
 public:
  // Replaces each stored form in `config` by its plain value and remembers the pair. A
  // value that cannot be revealed is logged and kept as read, so that the next save
  // writes it back unchanged.
  void reveal(AppConfig& config, platform::keychain::Keychain& keychain);

  // Stores each plain, non-empty value of `config` that has no remembered form: in the
  // keychain, or in the encrypted form when the keychain refuses. The first failure is
  // returned. A caller that is about to save a record with new secrets calls this
  // first, holding no lock, so that the save itself needs no keychain call.
  AppResult<void> store(const AppConfig& config, platform::keychain::Keychain& keychain);

  // Replaces each plain, non-empty value by its stored form: the remembered one, else
  // one made now as `store` makes it. Values already in a stored form are kept.
  AppResult<void> protect(AppConfig& config, platform::keychain::Keychain& keychain);

 private:
  struct Form {
    std::string plain;
    std::string stored;
  };

  std::optional<std::string> remembered(std::string_view member, const std::string& plain) const;
  void remember(std::string_view member, std::string plain, std::string stored);
  // The stored form of `plain` for `member`, remembered or made now.
  AppResult<std::string> stored_form(std::string_view member, const std::string& plain,
                                     platform::keychain::Keychain& keychain);

  mutable std::mutex forms_mutex_;          // held only to read or change forms_
  std::map<std::string_view, Form> forms_;  // by member path, from the table of members
  std::mutex keychain_mutex_;               // one keychain write at a time
};

}  // namespace postwren::infra::config
