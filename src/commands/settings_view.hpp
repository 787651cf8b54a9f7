// The front end's view of the settings, its conversions from and into AppConfig, and
// the other records that the settings, account and audit commands read and write.
// The view is the settings record itself, AppConfig without its format version, read
// and written under the front end's camelCase keys; so are its sections.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record_reader.hpp"
#include "base/json/text_writer.hpp"
#include "infra/config/app_config.hpp"

namespace postwren::commands::settings {

using infra::config::AppConfig;
using infra::config::PlatformAuthCacheEntry;
using infra::config::PlatformPublishOverride;
using infra::config::Settings;
using EditorPreferencesDto = infra::config::EditorPreferences;
using UiThemePreferencesDto = infra::config::UiThemeConfig;
using BridgePreferencesDto = infra::config::BridgeConfig;
using AiPreferencesDto = infra::config::AiConfig;
using WorkspaceSyncPreferencesDto = infra::config::WorkspaceSyncConfig;
using ImageBedPreferencesDto = infra::config::ImageBedConfig;

using infra::config::default_platform_auth_check_interval;

// What a view holds for a section whose key is missing: every text empty, every flag
// false, every number 0, every optional absent. Only the bridge section falls back to
// its real defaults instead.
EditorPreferencesDto empty_editor_preferences();
ImageBedPreferencesDto empty_image_bed_preferences();
AiPreferencesDto empty_ai_preferences();
WorkspaceSyncPreferencesDto empty_workspace_sync_preferences();
UiThemePreferencesDto empty_ui_theme_preferences();

// What a view read from the front end holds for its missing keys: no workspace path,
// an empty language, 0 for the counts ("language", "syncConcurrency" and
// "historyLimit" are required), the empty sections above, the bridge's defaults.
Settings empty_settings_view();

// The view of the settings: the workspace path as text (bytes that are not UTF-8
// replaced), the interval and the preview target normalised.
Settings settings_view(const AppConfig& config);

// The trimmed text when it is "off", "30m", "1h", "6h", "1d" or "1w", else "1h".
// Trimming removes Unicode white space from both ends.
std::string normalize_platform_auth_check_interval(std::string_view text);

// Replaces every member of the settings but `version` by the view's, normalising the
// interval, the preview target, a bridge port of 0 (17880) and a blank bridge token
// (the built-in one). Does not save.
void apply_settings_to_config(AppConfig& config, Settings view);

// Every key, always, absent values as null.
base::json::Value to_value(const Settings& view);

// The argument of the platform-authorisation patch: each member replaces its setting
// when present; null counts as absent.
struct PlatformAuthSettingsPatchDto {
  std::optional<std::string> platform_auth_check_interval;
  std::optional<std::int64_t> platform_auth_last_checked_at;
  std::optional<std::map<std::string, PlatformAuthCacheEntry>> platform_auth_cache;
  std::optional<std::vector<std::string>> disabled_platforms;
};

// Applies the present members in member order, the interval normalised. Does not save.
void apply_platform_auth_patch(AppConfig& config, PlatformAuthSettingsPatchDto patch);

}  // namespace postwren::commands::settings

namespace postwren::base::json {
// The settings are read and written only as the front end's view: object form or array
// form of its members, missing values as empty_settings_view() holds them; written as
// to_value writes them.
template <>
struct Reader<infra::config::Settings> {
  static Result<infra::config::Settings> read(const Node& node);
};
template <>
struct Writer<infra::config::Settings> {
  static Value write(const infra::config::Settings& view);
};
template <>
struct Reader<commands::settings::PlatformAuthSettingsPatchDto> {
  static Result<commands::settings::PlatformAuthSettingsPatchDto> read(const Node& node);
};
}  // namespace postwren::base::json
