#include "infra/config/secrets.hpp"

#include <array>

#include "base/log.hpp"
#include "infra/crypto.hpp"

namespace postwren::infra::config {

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::infra::config";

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
    {"image_bed.alioss_access_key_secret",
     [](AppConfig& c) { return present(c.image_bed.alioss_access_key_secret); }},
    {"image_bed.cos_secret_key", [](AppConfig& c) { return present(c.image_bed.cos_secret_key); }},
    {"image_bed.r2_secret_key", [](AppConfig& c) { return present(c.image_bed.r2_secret_key); }},
}};

std::expected<crypto::KeyringEntry, std::string> entry_of(const SecretMember& m) {
  return crypto::KeyringEntry{std::string(crypto::kKeyringService), "settings:" + std::string(m.path)};
}

}  // namespace

void reveal_secrets(AppConfig& config, platform::keychain::Keychain& keychain) {
  for (const auto& m : kSecretMembers) {
    std::string* value = m.locate(config);
    if (!value || value->empty()) continue;
    auto plain = crypto::reveal(keychain, entry_of(m), *value);
    if (!plain) {
      base::log::error(kLogTarget, "failed to reveal settings secret {}: {}", m.path, plain.error().to_string());
      continue;
    }
    *value = std::move(*plain);
  }
}

AppResult<void> protect_secrets(AppConfig& config, platform::keychain::Keychain& keychain) {
  for (const auto& m : kSecretMembers) {
    std::string* value = m.locate(config);
    if (!value || value->empty() || crypto::is_protected_form(*value)) continue;
    auto stored = crypto::protect(keychain, entry_of(m), m.path, *value);
    if (!stored) return std::unexpected(stored.error());
    *value = std::move(*stored);
  }
  return {};
}

}  // namespace postwren::infra::config
