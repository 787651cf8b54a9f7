// The interface theme section: a theme name and the user's optional overrides of
// single theme values. Stored under "ui_theme" with snake_case keys; the front end's
// form uses camelCase keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/form.hpp"

namespace postwren::infra::config {

// Overrides of single theme values; a theme without overrides has none of these.
struct CustomThemeTokens {
  std::optional<std::string> color_primary;
  std::optional<std::string> color_bg_base;
  std::optional<std::string> color_text_base;
  std::optional<std::uint32_t> border_radius;
  std::optional<std::string> font_family;

  friend bool operator==(const CustomThemeTokens&, const CustomThemeTokens&) = default;
};

struct UiThemeConfig {
  std::string theme = "serene";
  std::optional<CustomThemeTokens> custom_tokens;

  friend bool operator==(const UiThemeConfig&, const UiThemeConfig&) = default;
};

// "CustomThemeTokens" / "CustomThemeTokensDto": every element in array form.
const base::json::Form<CustomThemeTokens>& custom_theme_tokens_form(base::json::KeyStyle style);
// "UiThemeConfig" / "UiThemePreferencesDto".
const base::json::Form<UiThemeConfig>& ui_theme_form(base::json::KeyStyle style);

}  // namespace postwren::infra::config
