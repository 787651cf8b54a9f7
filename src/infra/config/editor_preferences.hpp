// The editor section of the settings: how the front end's editor and preview look.
// Stored under "editor" with snake_case keys; the front end's form (the same members)
// uses camelCase keys.
#pragma once

#include <string>
#include <string_view>

#include "base/json/form.hpp"

namespace postwren::infra::config {

// The value of each text member when its key is missing.
std::string default_view_mode();          // "split"
std::string default_preview_device();     // "desktop"
std::string default_preview_target();     // "wechat"
std::string default_theme_name();         // "default"
std::string default_font_family();        // the font stack below
std::string default_font_size();          // "16px"
std::string default_primary_color();      // "#0F4C81"
std::string default_code_block_theme();   // "github"
std::string default_article_list_view();  // "list"

struct EditorPreferences {
  std::string view_mode = default_view_mode();
  std::string preview_device = default_preview_device();
  std::string preview_target = default_preview_target();
  bool sync_scroll = true;
  std::string theme_name = default_theme_name();
  std::string font_family = default_font_family();
  std::string font_size = default_font_size();
  std::string primary_color = default_primary_color();
  std::string code_block_theme = default_code_block_theme();
  bool is_mac_code_block = false;
  bool is_show_line_number = false;
  bool cite_status = true;
  bool count_status = true;
  bool is_use_indent = false;
  bool is_use_justify = false;
  std::string article_list_view = default_article_list_view();
  bool dark_mode = false;
  std::string custom_css;

  friend bool operator==(const EditorPreferences&, const EditorPreferences&) = default;
};

// "document" for exactly that text, "wechat" for every other one.
std::string normalize_preview_target(std::string_view text);

// The section's JSON form: "EditorPreferences" with stored keys, "EditorPreferencesDto"
// with the front end's.
const base::json::Form<EditorPreferences>& editor_form(base::json::KeyStyle style);

}  // namespace postwren::infra::config
