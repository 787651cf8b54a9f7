#include "infra/config/settings_file.hpp"

#include "base/utf8.hpp"
#include "infra/config/migrate_config.hpp"
#include "infra/config/private_file.hpp"
#include "infra/config/secrets.hpp"

namespace postwren::infra::config {

AppResult<AppConfig> SettingsFile::load_or_default() const {
  auto text = read_if_present(folder_ / kSettingsFileName);
  if (!text) return std::unexpected(text.error());
  AppConfig config;
  if (*text) {
    auto read = base::json::read_text<AppConfig>(**text);
    if (!read) return std::unexpected(AppError::json(std::move(read.error())));
    config = std::move(*read);
    reveal_secrets(config, keychain_);
  }
  auto migrated = migrations::migrate_config(config);
  if (!migrated) return std::unexpected(migrated.error());
  if (*migrated) {
    if (auto saved = save(config); !saved) return std::unexpected(saved.error());
  }
  return config;
}

AppResult<void> SettingsFile::save(const AppConfig& config) const {
  AppConfig stored = config;
  if (auto protected_ = protect_secrets(stored, keychain_); !protected_) return std::unexpected(protected_.error());
  if (stored.workspace_dir && !base::utf8::is_valid(stored.workspace_dir->native())) {
    return std::unexpected(AppError::json(base::json::Error("path contains invalid UTF-8 characters")));
  }
  return write_private(folder_, kSettingsFileName, to_value(stored));
}

}  // namespace postwren::infra::config
