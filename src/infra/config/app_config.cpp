#include "infra/config/app_config.hpp"

namespace postwren::infra::config {

std::string default_platform_auth_check_interval() { return "1h"; }

namespace {

const base::json::Form<AppConfig>& app_config_form() {
  using C = AppConfig;
  constexpr auto S = base::json::KeyStyle::Snake;
  constexpr auto defaulted = base::json::Presence::Defaulted;
  static const base::json::Form<C> f = std::move(
      base::json::Form<C>("AppConfig")
          .defaulted("version", &C::version)
          .optional_defaulted<std::filesystem::path, base::json::PathReader>("workspace_dir", &C::workspace_dir)
          .optional_defaulted("chrome_path", &C::chrome_path)
          .optional_defaulted("chrome_user_data_dir", &C::chrome_user_data_dir)
          .defaulted("chrome_headless", &C::chrome_headless)
          .defaulted("browser_engine", &C::browser_engine)
          .defaulted("language", &C::language)
          .defaulted("sync_concurrency", &C::sync_concurrency)
          .defaulted("history_limit", &C::history_limit)
          .defaulted("disabled_platforms", &C::disabled_platforms)
          .defaulted("platform_auth_check_interval", &C::platform_auth_check_interval)
          .optional_defaulted("platform_auth_last_checked_at", &C::platform_auth_last_checked_at)
          .defaulted("platform_auth_cache", &C::platform_auth_cache)
          .nested("editor", defaulted, &C::editor, editor_form(S))
          .nested("image_bed", defaulted, &C::image_bed, image_bed_form(S))
          .nested("ai", defaulted, &C::ai, ai_form(S))
          .nested("workspace_sync", defaulted, &C::workspace_sync, workspace_sync_form(S))
          .nested("ui_theme", defaulted, &C::ui_theme, ui_theme_form(S))
          .nested("bridge", defaulted, &C::bridge, bridge_form(S))
          .defaulted("platformPublish", &C::platform_publish)
          .optional_defaulted("platformAiDrafts", &C::platform_ai_drafts)
          .omit_when_absent(&C::platform_ai_drafts));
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
