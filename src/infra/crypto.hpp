// Protection of secrets at rest: account passwords and the secret members of the
// settings. A secret is stored in the keychain and the file keeps the marker
// "__KEYRING__"; when the keychain refuses, the file keeps "__ENC__" followed by the
// Base64 of a 12-byte nonce and the AES-256-GCM ciphertext with its tag, made under
// the fallback key. Plain text that is neither form is read back unchanged.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "platform/keychain.hpp"

namespace postwren::infra::crypto {

inline constexpr std::string_view kKeyringService = "postwren";
inline constexpr std::string_view kKeyringMarker = "__KEYRING__";
inline constexpr std::string_view kEncryptedPrefix = "__ENC__";

// A keychain item: service and account name.
struct KeyringEntry {
  std::string service;
  std::string account;
};

// Whether a stored text is already protected: exactly "__KEYRING__", or "__ENC__...".
bool is_protected_form(std::string_view stored);

// The item of a CMS account's password: service "postwren", account "cms:{id}", or the
// bare id when the keychain cannot form the first; an error when it can form neither.
std::expected<KeyringEntry, std::string> keyring_entry(std::string_view account_id);

// The stored form of an account password ("" for an empty one). A refusal of
// `keychain` is logged and answered with the encrypted form.
AppResult<std::string> encrypt_secret(platform::keychain::Keychain& keychain, std::string_view account_id,
                                      std::string_view password);
// The plain password of a stored form.
AppResult<std::string> decrypt_secret(platform::keychain::Keychain& keychain, std::string_view account_id,
                                      std::string_view stored);
// Removes the account's keychain item; a failure is only logged.
void delete_secret(platform::keychain::Keychain& keychain, std::string_view account_id);

// The same three operations for any keychain item. `label` names the secret in log
// records (the account id, or a settings member).
AppResult<std::string> protect(platform::keychain::Keychain& keychain,
                               const std::expected<KeyringEntry, std::string>& entry, std::string_view label,
                               std::string_view plain);
AppResult<std::string> reveal(platform::keychain::Keychain& keychain,
                              const std::expected<KeyringEntry, std::string>& entry, std::string_view stored);
void forget(platform::keychain::Keychain& keychain, const std::expected<KeyringEntry, std::string>& entry,
            std::string_view label);

// SHA-256 of the seed followed by the build's 8-byte salt. The seed is
// WRENMARK_MASTER_KEY when it is set and valid UTF-8, else the path of the running
// program, else the build's fallback seed. Computed afresh on every call.
std::array<unsigned char, 32> fallback_master_key();

}  // namespace postwren::infra::crypto
