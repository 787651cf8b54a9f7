#include "infra/config/bridge_config.hpp"

namespace postwren::infra::config {

namespace {

Form<BridgeConfig> make_form(KeyStyle style) {
  using B = BridgeConfig;
  Form<B> f(style == KeyStyle::Snake ? "BridgeConfig" : "BridgePreferencesDto");
  f.defaulted("port", &B::port).defaulted("token", &B::token).defaulted("pageDebug", &B::page_debug);
  return f;
}

}  // namespace

const Form<BridgeConfig>& bridge_form(KeyStyle style) { return styled_form<BridgeConfig, make_form>(style); }

}  // namespace postwren::infra::config
