/*
 * Builds the JSON form of the AI section for either key style: styled_form gets make_ai_form as
 * its builder, and the style decides the form's name and the spelling of "api_key" and
 * "max_tokens".
 */
#include "infra/config/ai_config.hpp"

namespace postwren::infra::config {

std::string default_ai_provider() { return "default"; }

namespace {

base::json::Form<AiConfig> make_ai_form(base::json::KeyStyle style) {
  using A = AiConfig;
  base::json::Form<A> f(style == base::json::KeyStyle::Snake ? "AiConfig" : "AiPreferencesDto");
  // One-word keys read the same in both styles, so they bypass key_in.
  f.defaulted("provider", &A::provider)
      .defaulted("endpoint", &A::endpoint)
      .defaulted("model", &A::model)
      .defaulted(base::json::key_in(style, "api_key"), &A::api_key)
      .defaulted("temperature", &A::temperature)
      .defaulted(base::json::key_in(style, "max_tokens"), &A::max_tokens);
  return f;
}

}  // namespace

const base::json::Form<AiConfig>& ai_form(base::json::KeyStyle style) {
  return base::json::styled_form<AiConfig, make_ai_form>(style);
}

}  // namespace postwren::infra::config
