/*
 * Binds the settings to their JSON keys in one list, add_settings_members, which serves both
 * settings.json and the front end's page. Key spelling and strictness are parameters, so the two
 * forms share their members and their order. app_config_form puts the format version in front of
 * that list, and both to_value and the Reader go through this form, so a record is read back by
 * the rules it was written with.
 */
#include "infra/config/app_config.hpp"

namespace postwren::infra::config {

std::string default_platform_auth_check_interval() { return "1h"; }

template <class T>
void add_settings_members(base::json::Form<T>& f, base::json::KeyStyle style, Requiredness requiredness) {
  using S = Settings;
  namespace json = base::json;
  const bool page = requiredness == Requiredness::AsThePageSendsThem;
  auto k = [style](std::string_view snake_key) { return json::key_in(style, snake_key); };
  // A member of the settings as a member of T.
  auto in = []<class V>(V S::*member) -> V T::* { return member; };
  // A member the page must give; an optional one whose place in the array form it
  // must hold (read by `R`).
  auto required = [&]<class V>(std::string key, V S::*member) {
    // A page object without "language" fails to read, while a settings.json without it gets the
    // detected system language.
    if (page) {
      f.required(std::move(key), in(member));
    } else {
      f.defaulted(std::move(key), in(member));
    }
  };
  // The last argument matters only for its type: workspace_dir passes PathReader, the other
  // members take the json::Reader of their value type.
  auto optional = [&]<class V, class R = json::Reader<V>>(std::string key, std::optional<V> S::*member, R = {}) {
    if (page) {
      f.template optional<V, R>(std::move(key), in(member));
    } else {
      f.template optional_defaulted<V, R>(std::move(key), in(member));
    }
  };
  constexpr auto defaulted = json::Presence::Defaulted;

  optional(k("workspace_dir"), &S::workspace_dir, json::PathReader{});
  optional(k("chrome_path"), &S::chrome_path);
  optional(k("chrome_user_data_dir"), &S::chrome_user_data_dir);
  f.defaulted(k("chrome_headless"), in(&S::chrome_headless));
  f.defaulted(k("browser_engine"), in(&S::browser_engine));
  required(k("language"), &S::language);
  required(k("sync_concurrency"), &S::sync_concurrency);
  required(k("history_limit"), &S::history_limit);
  f.defaulted(k("disabled_platforms"), in(&S::disabled_platforms));
  f.defaulted(k("platform_auth_check_interval"), in(&S::platform_auth_check_interval));
  f.optional_defaulted(k("platform_auth_last_checked_at"), in(&S::platform_auth_last_checked_at));
  f.defaulted(k("platform_auth_cache"), in(&S::platform_auth_cache));
  f.nested(k("editor"), defaulted, in(&S::editor), editor_form(style));
  f.nested(k("image_bed"), defaulted, in(&S::image_bed), image_bed_form(style));
  f.nested(k("ai"), defaulted, in(&S::ai), ai_form(style));
  f.nested(k("workspace_sync"), defaulted, in(&S::workspace_sync), workspace_sync_form(style));
  f.nested(k("ui_theme"), defaulted, in(&S::ui_theme), ui_theme_form(style));
  f.nested(k("bridge"), defaulted, in(&S::bridge), bridge_form(style));
  f.defaulted("platformPublish", in(&S::platform_publish));
  f.optional_defaulted("platformAiDrafts", in(&S::platform_ai_drafts));
  if (!page) f.omit_when_absent(in(&S::platform_ai_drafts));
}

// The template's body is visible only in this source, so other sources link against these two
// instantiations; a form of another record type needs its own line here.
template void add_settings_members(base::json::Form<Settings>&, base::json::KeyStyle, Requiredness);
template void add_settings_members(base::json::Form<AppConfig>&, base::json::KeyStyle, Requiredness);

namespace {

const base::json::Form<AppConfig>& app_config_form() {
  static const base::json::Form<AppConfig> f = [] {
    base::json::Form<AppConfig> f("AppConfig");
    // A file without "version" reads as kCurrentVersion, 8, and migrate_config then leaves the
    // record alone. A stored 5 gets only an empty login-check interval filled before it becomes 8.
    f.defaulted("version", &AppConfig::version);
    add_settings_members(f, base::json::KeyStyle::Snake, Requiredness::NoneRequired);
    return f;
  }();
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
