/*
 * Supplies the default texts of the editor section and its JSON form. The default functions
 * initialise the members of EditorPreferences, so a missing key falls back to the same value that
 * a fresh record has. The form is built by make_editor_preferences_form for the key style that
 * editor_form is asked for.
 */
#include "infra/config/editor_preferences.hpp"

namespace postwren::infra::config {

std::string default_view_mode() { return "split"; }
std::string default_preview_device() { return "desktop"; }
std::string default_preview_target() { return "wechat"; }
std::string default_theme_name() { return "default"; }
// The two literals join into one string, so the space that ends the first belongs to the value.
std::string default_font_family() {
  return "-apple-system-font,BlinkMacSystemFont, Helvetica Neue, PingFang SC, Hiragino Sans GB , "
         "Microsoft YaHei UI , Microsoft YaHei ,Arial,sans-serif";
}
std::string default_font_size() { return "16px"; }
std::string default_primary_color() { return "#0F4C81"; }
std::string default_code_block_theme() { return "github"; }
std::string default_article_list_view() { return "list"; }

// The comparison is exact and case-sensitive: "Document" and an empty text both give "wechat".
std::string normalize_preview_target(std::string_view text) { return text == "document" ? "document" : "wechat"; }

namespace {

base::json::Form<EditorPreferences> make_editor_preferences_form(base::json::KeyStyle style) {
  using E = EditorPreferences;
  auto k = [style](std::string_view key) { return base::json::key_in(style, key); };
  base::json::Form<E> f(style == base::json::KeyStyle::Snake ? "EditorPreferences" : "EditorPreferencesDto");
  // Texts are taken as they stand: an unknown preview target stays in the record, since
  // normalize_preview_target is a separate step. An empty text that is present is also kept and
  // does not take the default, which is why migrate_config fills an empty list view itself.
  f.defaulted(k("view_mode"), &E::view_mode)
      .defaulted(k("preview_device"), &E::preview_device)
      .defaulted(k("preview_target"), &E::preview_target)
      .defaulted(k("sync_scroll"), &E::sync_scroll)
      .defaulted(k("theme_name"), &E::theme_name)
      .defaulted(k("font_family"), &E::font_family)
      .defaulted(k("font_size"), &E::font_size)
      .defaulted(k("primary_color"), &E::primary_color)
      .defaulted(k("code_block_theme"), &E::code_block_theme)
      .defaulted(k("is_mac_code_block"), &E::is_mac_code_block)
      .defaulted(k("is_show_line_number"), &E::is_show_line_number)
      .defaulted(k("cite_status"), &E::cite_status)
      .defaulted(k("count_status"), &E::count_status)
      .defaulted(k("is_use_indent"), &E::is_use_indent)
      .defaulted(k("is_use_justify"), &E::is_use_justify)
      .defaulted(k("article_list_view"), &E::article_list_view)
      .defaulted(k("dark_mode"), &E::dark_mode)
      .defaulted(k("custom_css"), &E::custom_css);
  return f;
}

}  // namespace

const base::json::Form<EditorPreferences>& editor_form(base::json::KeyStyle style) {
  return base::json::styled_form<EditorPreferences, make_editor_preferences_form>(style);
}

}  // namespace postwren::infra::config
