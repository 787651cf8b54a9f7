// AppConfig: the program's persistent settings, one record in settings.json in the
// application-data folder. It is read once at start-up (SettingsFile) and kept in
// AppState behind the settings mutex; every change is written out whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "infra/config/ai_config.hpp"
#include "infra/config/bridge_config.hpp"
#include "infra/config/browser_engine.hpp"
#include "infra/config/editor_preferences.hpp"
#include "infra/config/image_bed_config.hpp"
#include "infra/config/platform_entries.hpp"
#include "infra/config/ui_theme.hpp"
#include "infra/config/workspace_sync_config.hpp"
#include "infra/locale.hpp"

namespace postwren::infra::config {

// The format version this program writes.
inline constexpr std::int32_t kCurrentVersion = 8;
inline constexpr std::string_view kSettingsFileName = "settings.json";

std::string default_platform_auth_check_interval();  // "1h"

// The settings as the user sees and changes them: every member of the file but its
// format version, in the order of the file. The default record detects the system
// language afresh each time it is built.
struct Settings {
  std::optional<std::filesystem::path> workspace_dir;
  std::optional<std::string> chrome_path;
  std::optional<std::string> chrome_user_data_dir;
  bool chrome_headless = false;
  BrowserEngine browser_engine = BrowserEngine::Auto;
  std::string language = locale::detect_system_language();
  std::uint32_t sync_concurrency = 3;
  std::uint64_t history_limit = 100;
  std::vector<std::string> disabled_platforms;
  std::string platform_auth_check_interval = default_platform_auth_check_interval();
  std::optional<std::int64_t> platform_auth_last_checked_at;
  std::map<std::string, PlatformAuthCacheEntry> platform_auth_cache;
  EditorPreferences editor;
  ImageBedConfig image_bed;
  AiConfig ai;
  WorkspaceSyncConfig workspace_sync;
  UiThemeConfig ui_theme;
  BridgeConfig bridge;
  // Keys "platformPublish" and "platformAiDrafts"; the drafts are left out of the
  // file when absent.
  std::map<std::string, PlatformPublishOverride> platform_publish;
  std::optional<base::json::Value> platform_ai_drafts;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The record of the file: the settings at a format version, which comes first.
struct AppConfig : Settings {
  std::int32_t version = kCurrentVersion;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// The record as settings.json holds it, secret members as they are in the record.
base::json::Value to_value(const AppConfig& config);

// Which members a form of the settings must be given.
enum class Requiredness {
  // settings.json's: any member may be missing and takes its default value (a file of
  // an older version lacks what came since); absent drafts are left out when written.
  NoneRequired,
  // The page's: it sends the whole view, so the language and the two counts must be
  // there and every optional member holds its place in the array form; every key is
  // written.
  AsThePageSendsThem,
};

// Adds the members of the settings, in the order of the file, to `form` (of Settings,
// or of AppConfig, which extends them), under the keys of `style`. The sections take
// their forms of `style`; "platformPublish" and "platformAiDrafts" are spelt so in
// both styles.
template <class T>
void add_settings_members(base::json::Form<T>& form, base::json::KeyStyle style, Requiredness requiredness);

}  // namespace postwren::infra::config

namespace postwren::base::json {
template <>
struct Reader<infra::config::AppConfig> {
  static Result<infra::config::AppConfig> read(const Node& node);
};
}  // namespace postwren::base::json
