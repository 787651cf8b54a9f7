// The application menu's texts in the nine interface languages.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "desktop/text_table.hpp"

namespace postwren::desktop {

// The texts of one language, in the order of the table's keys.
struct MenuI18n {
  std::string file, new_article, open_workspace, save, quit;
  std::string edit, undo, redo, cut, copy, paste, select_all;
  std::string format, bold, italic, strikethrough, heading, quote, inline_code, link, image, unordered_list,
      ordered_list;
  std::string insert, table, formula, horizontal_rule, datetime;
  std::string view, edit_mode, split_mode, preview_mode, toggle_style_panel, toggle_sync_scroll, desktop_preview,
      mobile_preview;
  std::string help, about;
  std::string app, services, hide_app, quit_app;

  friend bool operator==(const MenuI18n&, const MenuI18n&) = default;
};

// The 42 keys in table order.
std::span<const TextKey<MenuI18n>> menu_text_keys();

// The built-in table's JSON text.
std::string_view menu_text_table();

// Reads a menu text table (the built-in one, or another for tests).
std::expected<TextTable<MenuI18n>, std::string> read_menu_texts(std::string_view text);

// The texts for a language tag, normalised, with English as the fallback. Stops the
// program with "menu i18n json is invalid: {fault}" when the built-in table is broken.
MenuI18n load_menu_i18n(std::string_view language);

}  // namespace postwren::desktop
