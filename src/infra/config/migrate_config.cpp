#include "infra/config/migrate_config.hpp"

#include "base/log.hpp"

namespace postwren::infra::config_migration {

namespace {

// The target its log lines have always had, which log filters name.
constexpr std::string_view kLogTarget = "postwren_lib::infra::migrations";

// Records of version 3 and older may hold an empty list view.
void fill_list_view(config::AppConfig& c) {
  if (c.editor.article_list_view.empty()) c.editor.article_list_view = config::default_article_list_view();
}

// Records of version 4 and older kept the theme in the editor: a chosen editor theme
// becomes the interface theme.
void carry_theme(config::AppConfig& c) {
  const std::string& name = c.editor.theme_name;
  if (!name.empty() && name != "default") {
    c.ui_theme.theme = name;
  } else if (c.ui_theme.theme.empty()) {
    c.ui_theme.theme = config::UiThemeConfig{}.theme;
  }
}

// Records of version 6 and older may hold an empty login-check interval.
void fill_interval(config::AppConfig& c) {
  if (c.platform_auth_check_interval.empty()) {
    c.platform_auth_check_interval = config::default_platform_auth_check_interval();
  }
}

}  // namespace

AppResult<bool> migrate_config(config::AppConfig& config) {
  const std::int32_t from = config.version;
  if (from >= config::kCurrentVersion) return false;
  base::log::info(kLogTarget, "migrating app config from version {} to {}", from, config::kCurrentVersion);
  if (from <= 3) fill_list_view(config);
  if (from <= 4) carry_theme(config);
  if (from <= 6) fill_interval(config);
  config.version = config::kCurrentVersion;
  return true;
}

}  // namespace postwren::infra::config_migration
