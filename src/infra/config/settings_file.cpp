/*
 * Moves the settings record between disk and memory, exchanging secret values for their stored
 * forms on the way. A load parses, reveals, migrates and stores new secrets before any write-back;
 * a save protects a copy and writes that. Both use the forms remembered in `secrets_`, so what a
 * load has handled costs the next save no keychain call.
 */
#include "infra/config/settings_file.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "infra/config/log_target.hpp"
#include "infra/config/migrate_config.hpp"
#include "infra/config/private_file.hpp"

namespace postwren::infra::config {

AppResult<AppConfig> SettingsFile::load_or_default() const {
  auto text = read_if_present(folder_ / kSettingsFileName);
  if (!text) return std::unexpected(text.error());
  AppConfig config;
  if (*text) {
    auto read = base::json::read_text<AppConfig>(**text);
    if (!read) return std::unexpected(AppError::json(std::move(read.error())));
    config = std::move(*read);
    secrets_->reveal(config, keychain_);
  }
  auto migrated = config_migration::migrate_config(config);
  if (!migrated) return std::unexpected(migrated.error());
  // A failure here comes back from the next save, which tries again.
  if (auto stored = store_secrets(config); !stored) {
    base::log::error(kLogTarget, "failed to store settings secrets: {}", stored.error().message());
  }
  if (*migrated) {
    if (auto saved = save(config); !saved) return std::unexpected(saved.error());
  }
  return config;
}

AppResult<void> SettingsFile::save(const AppConfig& config) const {
  // protect overwrites members in place, and the caller's record must keep its plain values.
  AppConfig stored = config;
  if (auto protected_ = secrets_->protect(stored, keychain_); !protected_) {
    return std::unexpected(protected_.error());
  }
  // A path may hold bytes that are not UTF-8, which JSON text cannot carry, so the save stops
  // before the file is touched.
  if (stored.workspace_dir && !base::utf8::is_valid(stored.workspace_dir->native())) {
    return std::unexpected(AppError::json(base::json::Error("path contains invalid UTF-8 characters")));
  }
  return write_private<AppConfig>(folder_, kSettingsFileName, to_value(stored));
}

AppResult<void> SettingsFile::store_secrets(const AppConfig& config) const {
  return secrets_->store(config, keychain_);
}

}  // namespace postwren::infra::config
