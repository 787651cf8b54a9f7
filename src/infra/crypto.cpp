/*
 * Turns secrets into the text a file may hold, and back. Protecting tries the keychain first and
 * yields the marker; when that fails, it seals the text with AES-256-GCM under the fallback key.
 * Revealing is steered by the stored text alone: marker, encrypted prefix or plain. The account
 * functions only work out the keychain item and pass it to the general ones, and an item that
 * could not be formed travels along as an error, handled like a keychain failure.
 */
#include "infra/crypto.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"
#include "platform/keychain.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::infra::crypto {

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::infra::crypto";
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Takes the oldest queued error, which is nearest to the cause, and drops the rest, because
// OpenSSL's queue belongs to the thread and leftovers would show up in a later, unrelated message.
std::string openssl_error() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "cipher operation failed";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Ciphertext followed by the tag.
AppResult<std::string> seal(const std::array<unsigned char, 32>& key, std::string_view nonce, std::string_view plain) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  auto fail = [](std::string_view step) {
    return std::unexpected(AppError::path_resolution(std::string(step) + openssl_error()));
  };
  // The cipher is chosen first without key or nonce, since the nonce length can only be set on a
  // context that knows its cipher, and must be set before the nonce is given.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes_of(nonce)) != 1) {
    return fail("invalid aes key: ");
  }
  // GCM output is as long as its input, so the tag's place is known beforehand: a 5-byte secret
  // gives 21 bytes, with the tag from offset 5.
  std::string out(plain.size() + kTagBytes, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0, tail = 0;
  if (EVP_EncryptUpdate(ctx.get(), dst, &len, bytes_of(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), dst + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, dst + plain.size()) != 1) {
    return fail("encrypt failed: ");
  }
  return out;
}

// Reverses seal: the last 16 bytes are the tag and everything before them is ciphertext. The plain
// text is returned only after the final step has verified the tag.
AppResult<std::string> unseal(const std::array<unsigned char, 32>& key, std::string_view nonce,
                              std::string_view sealed) {
  auto fail = [](std::string_view step, std::string cause) {
    return std::unexpected(AppError::path_resolution(std::string(step) + cause));
  };
  // Without this check the subtraction below would wrap around for an input shorter than a tag.
  if (sealed.size() < kTagBytes) return fail("decrypt failed: ", "authentication failed");
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes_of(nonce)) != 1) {
    return fail("invalid aes key: ", openssl_error());
  }
  const std::string_view cipher = sealed.substr(0, sealed.size() - kTagBytes);
  // The control call takes a non-const pointer, so the tag is copied out of the view.
  std::string tag(sealed.substr(cipher.size()));
  std::string plain(cipher.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(plain.data());
  int len = 0, tail = 0;
  // The update already writes plain bytes that are not yet verified. The tag has to be set before
  // the final call, which compares it and fails on a wrong key, nonce or altered byte.
  if (EVP_DecryptUpdate(ctx.get(), dst, &len, bytes_of(cipher), static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), dst + len, &tail) != 1) {
    // A tag mismatch may leave nothing in the queue, so a fixed text is reported and the queue is
    // emptied for the next caller.
    ERR_clear_error();
    return fail("decrypt failed: ", "authentication failed");
  }
  return plain;
}

// Draws a fresh nonce for each call, because GCM must not use a nonce twice under one key. The
// same secret therefore gives a different text each time. A 5-byte secret becomes 12 + 5 + 16 = 33
// bytes, or 44 Base64 characters after the prefix.
AppResult<std::string> encrypt_with_fallback_key(std::string_view plain) {
  const auto nonce_bytes = base::random::bytes(kNonceBytes);
  const std::string nonce(nonce_bytes.begin(), nonce_bytes.end());
  auto sealed = seal(fallback_master_key(), nonce, plain);
  if (!sealed) return std::unexpected(sealed.error());
  return std::string(kEncryptedPrefix) + base::base64::encode(nonce + *sealed);
}

AppResult<std::string> decrypt_with_fallback_key(std::string_view encoded) {
  auto decoded = base::base64::decode(encoded);
  if (!decoded) return std::unexpected(AppError::path_resolution("bad ciphertext: " + decoded.error()));
  // Guards only the nonce split. With 20 decoded bytes, 8 are left over, and unseal refuses those
  // as too short for a tag.
  if (decoded->size() < kNonceBytes) return std::unexpected(AppError::path_resolution("ciphertext too short"));
  const std::string_view all(*decoded);
  auto plain = unseal(fallback_master_key(), all.substr(0, kNonceBytes), all.substr(kNonceBytes));
  if (!plain) return plain;
  if (auto why = base::utf8::describe_invalid(*plain))
    return std::unexpected(AppError::path_resolution("invalid utf8: " + *why));
  return plain;
}

}  // namespace

// Only the marker must match in full; for the encrypted form the prefix is enough, and nothing
// here checks that the rest can be decrypted.
bool is_protected_form(std::string_view stored) {
  return stored == kKeyringMarker || stored.starts_with(kEncryptedPrefix);
}

std::expected<KeyringEntry, std::string> keyring_entry(std::string_view account_id) {
  const std::string service(kKeyringService);
  std::string prefixed = "cms:" + std::string(account_id);
  auto formed = platform::keychain::validate_item(service, prefixed);
  if (formed) return KeyringEntry{service, std::move(prefixed)};
  if (platform::keychain::validate_item(service, account_id)) return KeyringEntry{service, std::string(account_id)};
  // Reports why the prefixed name was refused, not the bare one.
  return std::unexpected(formed.error());
}

AppResult<std::string> protect(platform::keychain::Keychain& keychain,
                               const std::expected<KeyringEntry, std::string>& entry, std::string_view label,
                               std::string_view plain) {
  // An empty secret needs no keychain item, and reveal maps the empty text back to an empty
  // secret. Text already in a stored form is not recognised here and would be protected again, so
  // callers must test for it first.
  if (plain.empty()) return std::string();
  auto stored = entry ? keychain.set_password(entry->service, entry->account, plain) : std::unexpected(entry.error());
  if (stored) return std::string(kKeyringMarker);
  base::log::warn(kLogTarget, "keyring store failed for {}: {}, falling back to AES-GCM", label, stored.error());
  return encrypt_with_fallback_key(plain);
}

// Unlike protect, this has no second way: a marker whose item cannot be read is an error, since
// the file holds nothing else to recover the secret from.
AppResult<std::string> reveal(platform::keychain::Keychain& keychain,
                              const std::expected<KeyringEntry, std::string>& entry, std::string_view stored) {
  if (stored.empty()) return std::string();
  if (stored == kKeyringMarker) {
    auto password = entry ? keychain.get_password(entry->service, entry->account) : std::unexpected(entry.error());
    if (!password) return std::unexpected(AppError::path_resolution("keyring read failed: " + password.error()));
    return *password;
  }
  if (stored.starts_with(kEncryptedPrefix)) return decrypt_with_fallback_key(stored.substr(kEncryptedPrefix.size()));
  return std::string(stored);
}

void forget(platform::keychain::Keychain& keychain, const std::expected<KeyringEntry, std::string>& entry,
            std::string_view label) {
  auto deleted = entry ? keychain.delete_password(entry->service, entry->account) : std::unexpected(entry.error());
  // A secret kept in the encrypted form may have no keychain item, so a failed delete is logged at
  // debug level only.
  if (!deleted) base::log::debug(kLogTarget, "keyring delete skipped for {}: {}", label, deleted.error());
}

AppResult<std::string> encrypt_secret(platform::keychain::Keychain& keychain, std::string_view account_id,
                                      std::string_view password) {
  return protect(keychain, keyring_entry(account_id), account_id, password);
}

AppResult<std::string> decrypt_secret(platform::keychain::Keychain& keychain, std::string_view account_id,
                                      std::string_view stored) {
  return reveal(keychain, keyring_entry(account_id), stored);
}

void delete_secret(platform::keychain::Keychain& keychain, std::string_view account_id) {
  forget(keychain, keyring_entry(account_id), account_id);
}

// Sealing and unsealing each call this, so both must find the same seed: text sealed under one
// environment value or program path fails authentication under another.
std::array<unsigned char, 32> fallback_master_key() {
  std::string seed;
  const char* from_env = std::getenv("WRENMARK_MASTER_KEY");
  std::error_code ec;
  if (from_env && base::utf8::is_valid(from_env)) {
    seed = from_env;
  } else if (auto exe = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) {
    seed = base::utf8::lossy(exe.native());
  } else {
    seed = build::kFallbackKeySeed;
  }
  const std::string digest = base::digest::sha256_raw(seed + std::string(build::kFallbackKeySalt));
  std::array<unsigned char, 32> key{};
  // Relies on the raw SHA-256 digest being 32 bytes, exactly the key's size.
  std::memcpy(key.data(), digest.data(), key.size());
  return key;
}

}  // namespace postwren::infra::crypto
