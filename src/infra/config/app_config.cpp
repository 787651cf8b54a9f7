#include "infra/config/app_config.hpp"

namespace postwren::infra::config {

std::string default_platform_auth_check_interval() { return "1h"; }

namespace {

// A member of the settings as a member of the record that extends them.
template <class V>
constexpr V AppConfig::*setting(V Settings::*member) {
  return member;
}

const base::json::Form<AppConfig>& app_config_form() {
  using C = AppConfig;
  constexpr auto S = base::json::KeyStyle::Snake;
  constexpr auto defaulted = base::json::Presence::Defaulted;
  static const base::json::Form<C> f = std::move(
      base::json::Form<C>("AppConfig")
          .defaulted("version", &C::version)
          .optional_defaulted<std::filesystem::path, base::json::PathReader>("workspace_dir",
                                                                             setting(&Settings::workspace_dir))
          .optional_defaulted("chrome_path", setting(&Settings::chrome_path))
          .optional_defaulted("chrome_user_data_dir", setting(&Settings::chrome_user_data_dir))
          .defaulted("chrome_headless", setting(&Settings::chrome_headless))
          .defaulted("browser_engine", setting(&Settings::browser_engine))
          .defaulted("language", setting(&Settings::language))
          .defaulted("sync_concurrency", setting(&Settings::sync_concurrency))
          .defaulted("history_limit", setting(&Settings::history_limit))
          .defaulted("disabled_platforms", setting(&Settings::disabled_platforms))
          .defaulted("platform_auth_check_interval", setting(&Settings::platform_auth_check_interval))
          .optional_defaulted("platform_auth_last_checked_at", setting(&Settings::platform_auth_last_checked_at))
          .defaulted("platform_auth_cache", setting(&Settings::platform_auth_cache))
          .nested("editor", defaulted, setting(&Settings::editor), editor_form(S))
          .nested("image_bed", defaulted, setting(&Settings::image_bed), image_bed_form(S))
          .nested("ai", defaulted, setting(&Settings::ai), ai_form(S))
          .nested("workspace_sync", defaulted, setting(&Settings::workspace_sync), workspace_sync_form(S))
          .nested("ui_theme", defaulted, setting(&Settings::ui_theme), ui_theme_form(S))
          .nested("bridge", defaulted, setting(&Settings::bridge), bridge_form(S))
          .defaulted("platformPublish", setting(&Settings::platform_publish))
          .optional_defaulted("platformAiDrafts", setting(&Settings::platform_ai_drafts))
          .omit_when_absent(setting(&Settings::platform_ai_drafts)));
  return f;
}

}  // namespace

base::json::Value to_value(const AppConfig& config) { return app_config_form().write(config); }

}  // namespace postwren::infra::config

namespace postwren::base::json {
Result<infra::config::AppConfig> Reader<infra::config::AppConfig>::read(const Node& node) {
  return infra::config::app_config_form().read(node);
}
}  // namespace postwren::base::json
