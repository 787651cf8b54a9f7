#include "infra/config/secrets.hpp"

#include <array>

#include "base/log.hpp"
#include "infra/config/log_target.hpp"
#include "infra/crypto.hpp"

namespace postwren::infra::config {

namespace {

struct SecretMember {
  // The member's path in the file; its keychain account is "settings:" and this path.
  std::string_view path;
  // The member's value, or null when it is absent.
  std::string* (*locate)(AppConfig&);
};

std::string* present(std::optional<std::string>& v) { return v ? &*v : nullptr; }

constexpr std::array<SecretMember, 7> kSecretMembers{{
    {"bridge.token", [](AppConfig& c) { return &c.bridge.token; }},
    {"workspace_sync.github_token", [](AppConfig& c) { return present(c.workspace_sync.github_token); }},
    {"ai.api_key", [](AppConfig& c) { return &c.ai.api_key; }},
    {"image_bed.github_token", [](AppConfig& c) { return present(c.image_bed.github_token); }},
    {"image_bed.alioss_access_key_secret", [](AppConfig& c) { return present(c.image_bed.alioss_access_key_secret); }},
    {"image_bed.cos_secret_key", [](AppConfig& c) { return present(c.image_bed.cos_secret_key); }},
    {"image_bed.r2_secret_key", [](AppConfig& c) { return present(c.image_bed.r2_secret_key); }},
}};

std::expected<crypto::KeyringEntry, std::string> entry_of(std::string_view member) {
  return crypto::KeyringEntry{std::string(crypto::kKeyringService), "settings:" + std::string(member)};
}

// A plain value that needs a stored form: non-empty and not stored already.
bool needs_protection(const std::string* value) {
  return value && !value->empty() && !crypto::is_protected_form(*value);
}

}  // namespace

void SecretForms::reveal(AppConfig& config, platform::keychain::Keychain& keychain) {
  for (const auto& m : kSecretMembers) {
    std::string* value = m.locate(config);
    if (!value || value->empty()) continue;
    auto plain = crypto::reveal(keychain, entry_of(m.path), *value);
    if (!plain) {
      base::log::error(kLogTarget, "failed to reveal settings secret {}: {}", m.path, plain.error().message());
      continue;
    }
    // A plain value in the file (an older one) has no stored form yet.
    if (crypto::is_protected_form(*value)) remember(m.path, *plain, *value);
    *value = std::move(*plain);
  }
}

AppResult<void> SecretForms::store(const AppConfig& config, platform::keychain::Keychain& keychain) {
  AppConfig copy = config;
  return protect(copy, keychain);
}

AppResult<void> SecretForms::protect(AppConfig& config, platform::keychain::Keychain& keychain) {
  for (const auto& m : kSecretMembers) {
    std::string* value = m.locate(config);
    if (!needs_protection(value)) continue;
    auto stored = stored_form(m.path, *value, keychain);
    if (!stored) return std::unexpected(stored.error());
    *value = std::move(*stored);
  }
  return {};
}

std::optional<std::string> SecretForms::remembered(std::string_view member, const std::string& plain) const {
  std::lock_guard lock(forms_mutex_);
  auto it = forms_.find(member);
  if (it == forms_.end() || it->second.plain != plain) return std::nullopt;
  return it->second.stored;
}

void SecretForms::remember(std::string_view member, std::string plain, std::string stored) {
  std::lock_guard lock(forms_mutex_);
  forms_[member] = Form{std::move(plain), std::move(stored)};
}

AppResult<std::string> SecretForms::stored_form(std::string_view member, const std::string& plain,
                                                platform::keychain::Keychain& keychain) {
  if (auto form = remembered(member, plain)) return std::move(*form);
  // One keychain write at a time keeps the memory in step with the keychain: the form
  // remembered last is the one whose value the item holds.
  std::lock_guard lock(keychain_mutex_);
  if (auto form = remembered(member, plain)) return std::move(*form);  // stored meanwhile
  auto stored = crypto::protect(keychain, entry_of(member), member, plain);
  if (!stored) return std::unexpected(stored.error());
  remember(member, plain, *stored);
  return stored;
}

}  // namespace postwren::infra::config
