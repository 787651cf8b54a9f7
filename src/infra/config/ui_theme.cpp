#include "infra/config/ui_theme.hpp"

namespace postwren::infra::config {

namespace {

Form<CustomThemeTokens> make_tokens_form(KeyStyle style) {
  using C = CustomThemeTokens;
  auto k = [style](std::string_view key) { return key_in(style, key); };
  Form<C> f(style == KeyStyle::Snake ? "CustomThemeTokens" : "CustomThemeTokensDto");
  f.optional(k("color_primary"), &C::color_primary)
      .optional(k("color_bg_base"), &C::color_bg_base)
      .optional(k("color_text_base"), &C::color_text_base)
      .optional(k("border_radius"), &C::border_radius)
      .optional(k("font_family"), &C::font_family);
  return f;
}

Form<UiThemeConfig> make_theme_form(KeyStyle style) {
  using U = UiThemeConfig;
  Form<U> f(style == KeyStyle::Snake ? "UiThemeConfig" : "UiThemePreferencesDto");
  f.defaulted("theme", &U::theme).nested_optional(key_in(style, "custom_tokens"), &U::custom_tokens,
                                                   custom_theme_tokens_form(style));
  return f;
}

}  // namespace

const Form<CustomThemeTokens>& custom_theme_tokens_form(KeyStyle style) {
  return styled_form<CustomThemeTokens, make_tokens_form>(style);
}

const Form<UiThemeConfig>& ui_theme_form(KeyStyle style) {
  return styled_form<UiThemeConfig, make_theme_form>(style);
}

}  // namespace postwren::infra::config
