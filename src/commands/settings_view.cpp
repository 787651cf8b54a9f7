/*
 * Converts the settings between the page's JSON and the config record held in memory, normalising
 * a few values on the way. JSON passes through one of two forms, each built on first use and then
 * shared; the Reader and Writer specialisations at the end only hand over to them. A view read
 * from JSON starts as empty_settings_view, so a missing key arrives as empty and not as a default.
 * settings_view serves the way out, apply_settings_to_config and apply_platform_auth_patch the way
 * in. These two change only the record they are given, so locking is the caller's part.
 */
#include "commands/settings_view.hpp"

#include <array>

#include "base/json/form.hpp"
#include "base/utf8.hpp"

namespace postwren::commands::settings {

namespace {

using base::json::KeyStyle;
using infra::config::normalize_preview_target;
namespace json = base::json;

const base::json::Form<Settings>& settings_form() {
  // "SettingsDto" is the name the front end's error texts give the view.
  static const json::Form<Settings> f = [] {
    json::Form<Settings> f("SettingsDto", empty_settings_view);
    // The members are listed by the config module, not here. The camelCase keys and the
    // requiredness chosen on this line are what make the form the page's own.
    infra::config::add_settings_members(f, KeyStyle::Camel, infra::config::Requiredness::AsThePageSendsThem);
    return f;
  }();
  return f;
}

const base::json::Form<PlatformAuthSettingsPatchDto>& patch_form() {
  using P = PlatformAuthSettingsPatchDto;
  // The move lets the static form take over the result of the builder chain instead of copying it.
  static const base::json::Form<P> f =
      std::move(base::json::Form<P>("PlatformAuthSettingsPatchDto")
                    .optional("platformAuthCheckInterval", &P::platform_auth_check_interval)
                    .optional("platformAuthLastCheckedAt", &P::platform_auth_last_checked_at)
                    .optional("platformAuthCache", &P::platform_auth_cache)
                    .optional("disabledPlatforms", &P::disabled_platforms));
  return f;
}

}  // namespace

// Every member is named on purpose: one left out would take whatever initialiser the record
// declares for it, so a member added to the record needs a line here to start empty.
EditorPreferencesDto empty_editor_preferences() {
  return {.view_mode = "",
          .preview_device = "",
          .preview_target = "",
          .sync_scroll = false,
          .theme_name = "",
          .font_family = "",
          .font_size = "",
          .primary_color = "",
          .code_block_theme = "",
          .is_mac_code_block = false,
          .is_show_line_number = false,
          .cite_status = false,
          .count_status = false,
          .is_use_indent = false,
          .is_use_justify = false,
          .article_list_view = "",
          .dark_mode = false,
          .custom_css = ""};
}

ImageBedPreferencesDto empty_image_bed_preferences() {
  return {.provider = "", .github_branch = std::nullopt, .github_use_cdn = false, .alioss_use_ssl = false};
}

AiPreferencesDto empty_ai_preferences() {
  return {.provider = "", .endpoint = "", .model = "", .api_key = "", .temperature = 0.0f, .max_tokens = 0};
}

WorkspaceSyncPreferencesDto empty_workspace_sync_preferences() {
  return {.provider = "",
          .github_repo = std::nullopt,
          .github_branch = std::nullopt,
          .github_token = std::nullopt,
          .auto_sync = false};
}

UiThemePreferencesDto empty_ui_theme_preferences() { return {.theme = "", .custom_tokens = std::nullopt}; }

// The comparison is exact and case-sensitive after trimming: " 6h " gives "6h", while "2h" and
// "6H" both give the default "1h". Running it on its own result changes nothing, so normalising on
// the way in and again on the way out does no harm.
std::string normalize_platform_auth_check_interval(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kAllowed{"off", "30m", "1h", "6h", "1d", "1w"};
  const std::string_view trimmed = base::utf8::trim_whitespace(text);
  for (auto allowed : kAllowed) {
    if (trimmed == allowed) return std::string(trimmed);
  }
  return default_platform_auth_check_interval();
}

// Starts from a default-built record and blanks it member by member. What is not assigned here,
// the bridge section among it, keeps the value it was constructed with.
Settings empty_settings_view() {
  Settings view;
  view.language.clear();
  view.sync_concurrency = 0;
  view.history_limit = 0;
  view.editor = empty_editor_preferences();
  view.image_bed = empty_image_bed_preferences();
  view.ai = empty_ai_preferences();
  view.workspace_sync = empty_workspace_sync_preferences();
  view.ui_theme = empty_ui_theme_preferences();
  return view;
}

Settings settings_view(const AppConfig& config) {
  // Shown as stored but for these: the fallbacks for a zero port and a blank token
  // apply on the way in.
  Settings view = config;
  // JSON text has to be UTF-8. The replacement touches the view's copy only; `config` keeps the
  // path's original bytes.
  if (view.workspace_dir) view.workspace_dir = std::filesystem::path(base::utf8::lossy(view.workspace_dir->native()));
  view.platform_auth_check_interval = normalize_platform_auth_check_interval(view.platform_auth_check_interval);
  view.editor.preview_target = normalize_preview_target(view.editor.preview_target);
  return view;
}

void apply_settings_to_config(AppConfig& config, Settings view) {
  // Assigning through the base reference replaces the settings part and leaves the version of
  // `config` alone. `view` is moved from after this, so the lines below read from `config`.
  static_cast<Settings&>(config) = std::move(view);
  config.platform_auth_check_interval = normalize_platform_auth_check_interval(config.platform_auth_check_interval);
  config.editor.preview_target = normalize_preview_target(config.editor.preview_target);
  if (config.bridge.port == 0) config.bridge.port = infra::config::kDefaultBridgePort;
  // Trimming serves the test only: "   " is replaced by the built-in token, but " abc " is stored
  // with its spaces.
  if (base::utf8::trim_whitespace(config.bridge.token).empty()) config.bridge.token = BridgePreferencesDto{}.token;
}

json::Value to_value(const Settings& view) { return settings_form().write(view); }

void apply_platform_auth_patch(AppConfig& c, PlatformAuthSettingsPatchDto patch) {
  // A present but unknown interval still overwrites the stored one: "2h" turns a stored "1d" into
  // "1h".
  if (patch.platform_auth_check_interval) {
    c.platform_auth_check_interval = normalize_platform_auth_check_interval(*patch.platform_auth_check_interval);
  }
  if (patch.platform_auth_last_checked_at) c.platform_auth_last_checked_at = patch.platform_auth_last_checked_at;
  // The map is replaced, not merged: a patch with one platform's entry drops the entries of the
  // others. An empty map or list counts as present and clears the setting.
  if (patch.platform_auth_cache) c.platform_auth_cache = std::move(*patch.platform_auth_cache);
  if (patch.disabled_platforms) c.disabled_platforms = std::move(*patch.disabled_platforms);
}

}  // namespace postwren::commands::settings

namespace postwren::base::json {
Result<infra::config::Settings> Reader<infra::config::Settings>::read(const Node& node) {
  return commands::settings::settings_form().read(node);
}
Value Writer<infra::config::Settings>::write(const infra::config::Settings& view) {
  return commands::settings::to_value(view);
}
Result<commands::settings::PlatformAuthSettingsPatchDto> Reader<commands::settings::PlatformAuthSettingsPatchDto>::read(
    const Node& node) {
  return commands::settings::patch_form().read(node);
}
}  // namespace postwren::base::json
