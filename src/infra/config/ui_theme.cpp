/*
 * Maps the theme structs to JSON objects, once per key style. The style picks both the key
 * spelling and the form's name, and the theme form passes it on to the nested token form, so one
 * object never mixes spellings.
 */
#include "infra/config/ui_theme.hpp"

namespace postwren::infra::config {

namespace {

base::json::Form<CustomThemeTokens> make_tokens_form(base::json::KeyStyle style) {
  using C = CustomThemeTokens;
  auto k = [style](std::string_view key) { return base::json::key_in(style, key); };
  base::json::Form<C> f(style == base::json::KeyStyle::Snake ? "CustomThemeTokens" : "CustomThemeTokensDto");
  // A member added to the struct needs an entry here too, or it compares in == but is neither read
  // nor written.
  f.optional(k("color_primary"), &C::color_primary)
      .optional(k("color_bg_base"), &C::color_bg_base)
      .optional(k("color_text_base"), &C::color_text_base)
      .optional(k("border_radius"), &C::border_radius)
      .optional(k("font_family"), &C::font_family);
  return f;
}

base::json::Form<UiThemeConfig> make_theme_form(base::json::KeyStyle style) {
  using U = UiThemeConfig;
  base::json::Form<U> f(style == base::json::KeyStyle::Snake ? "UiThemeConfig" : "UiThemePreferencesDto");
  // "theme" is a single word, so it needs no key_in.
  f.defaulted("theme", &U::theme)
      .nested_optional(base::json::key_in(style, "custom_tokens"), &U::custom_tokens, custom_theme_tokens_form(style));
  return f;
}

}  // namespace

const base::json::Form<CustomThemeTokens>& custom_theme_tokens_form(base::json::KeyStyle style) {
  return base::json::styled_form<CustomThemeTokens, make_tokens_form>(style);
}

const base::json::Form<UiThemeConfig>& ui_theme_form(base::json::KeyStyle style) {
  return base::json::styled_form<UiThemeConfig, make_theme_form>(style);
}

}  // namespace postwren::infra::config
