// Reading and writing settings.json.
#include "base/utf8.hpp"
#include "infra/config/app_config.hpp"
#include "infra/config/migrate_config.hpp"
#include "infra/config/private_file.hpp"
#include "infra/config/secrets.hpp"

namespace postwren::infra::config {

namespace {

// The record of the file's text, its secrets revealed; the default record for no file.
AppResult<AppConfig> read_record(const std::optional<std::string>& text) {
  if (!text) return AppConfig{};
  auto read = base::json::read_text<AppConfig>(*text);
  if (!read) return std::unexpected(AppError::json(std::move(read.error())));
  reveal_secrets(*read);
  return std::move(*read);
}

}  // namespace

AppResult<AppConfig> load_or_default(const platform::shell::AppHandle& app) {
  auto folder = paths::app_data_dir(app);
  if (!folder) return std::unexpected(folder.error());
  return load_or_default(*folder);
}

AppResult<AppConfig> load_or_default(const std::filesystem::path& app_data_folder) {
  auto text = read_if_present(app_data_folder / kSettingsFileName);
  if (!text) return std::unexpected(text.error());
  auto config = read_record(*text);
  if (!config) return config;
  auto migrated = migrations::migrate_config(*config);
  if (!migrated) return std::unexpected(migrated.error());
  if (*migrated) {
    if (auto saved = save(app_data_folder, *config); !saved) return std::unexpected(saved.error());
  }
  return config;
}

AppResult<void> save(const platform::shell::AppHandle& app, const AppConfig& config) {
  auto folder = paths::app_data_dir(app);
  if (!folder) return std::unexpected(folder.error());
  return save(*folder, config);
}

AppResult<void> save(const std::filesystem::path& app_data_folder, const AppConfig& config) {
  AppConfig stored = config;
  if (auto protected_ = protect_secrets(stored); !protected_) return std::unexpected(protected_.error());
  if (stored.workspace_dir && !base::utf8::is_valid(stored.workspace_dir->native())) {
    return std::unexpected(AppError::json(base::json::Error("path contains invalid UTF-8 characters")));
  }
  return write_private(app_data_folder, kSettingsFileName, to_value(stored));
}

}  // namespace postwren::infra::config
