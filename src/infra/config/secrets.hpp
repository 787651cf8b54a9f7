// The secret members of the settings sections (the bridge token, the two GitHub
// tokens, the AI key and the three object-store secret keys) in settings.json. Each
// lives in a keychain item of its own and the file holds "__KEYRING__", or the
// "__ENC__" form when the keychain refuses it.
#pragma once

#include "base/errors.hpp"
#include "infra/config/app_config.hpp"
#include "platform/keychain.hpp"

namespace postwren::infra::config {

// Replaces each stored form by its plain value. A value that cannot be revealed is
// logged and kept as read, so that the next save writes it back unchanged.
void reveal_secrets(AppConfig& config, platform::keychain::Keychain& keychain);

// Replaces each plain, non-empty value by its stored form; values already in a stored
// form are kept. The first failure is returned.
AppResult<void> protect_secrets(AppConfig& config, platform::keychain::Keychain& keychain);

}  // namespace postwren::infra::config
