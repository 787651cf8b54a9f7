// The tray menu's texts in the nine interface languages.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "desktop/text_table.hpp"

namespace postwren::desktop {

struct TrayI18n {
  std::string app_name, open_main, preferences, cloud_sync, cloud_push, cloud_pull, cloud_status, check_updates,
      feedback, official_website, restart, quit;

  friend bool operator==(const TrayI18n&, const TrayI18n&) = default;
};

// The 12 keys in table order.
std::span<const TextKey<TrayI18n>> tray_text_keys();

std::string_view tray_text_table();

std::expected<TextTable<TrayI18n>, std::string> read_tray_texts(std::string_view text);

// The texts for a language tag, normalised, with English as the fallback. Stops the
// program with "tray i18n json is invalid: {fault}" when the built-in table is broken.
TrayI18n load_tray_i18n(std::string_view language);

}  // namespace postwren::desktop
