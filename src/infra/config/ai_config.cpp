#include "infra/config/ai_config.hpp"

namespace postwren::infra::config {

std::string default_ai_provider() { return "default"; }

namespace {

Form<AiConfig> make_form(KeyStyle style) {
  using A = AiConfig;
  Form<A> f(style == KeyStyle::Snake ? "AiConfig" : "AiPreferencesDto");
  f.defaulted("provider", &A::provider)
      .defaulted("endpoint", &A::endpoint)
      .defaulted("model", &A::model)
      .defaulted(key_in(style, "api_key"), &A::api_key)
      .defaulted("temperature", &A::temperature)
      .defaulted(key_in(style, "max_tokens"), &A::max_tokens);
  return f;
}

}  // namespace

const Form<AiConfig>& ai_form(KeyStyle style) { return styled_form<AiConfig, make_form>(style); }

}  // namespace postwren::infra::config
