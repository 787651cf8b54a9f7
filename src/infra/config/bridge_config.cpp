/*
 * Builds the JSON form of the bridge section, where the key style changes only the form's name.
 * "pageDebug" is a literal because key_in would spell the stored key differently.
 */
#include "infra/config/bridge_config.hpp"

namespace postwren::infra::config {

namespace {

base::json::Form<BridgeConfig> make_bridge_form(base::json::KeyStyle style) {
  using B = BridgeConfig;
  base::json::Form<B> f(style == base::json::KeyStyle::Snake ? "BridgeConfig" : "BridgePreferencesDto");
  f.defaulted("port", &B::port).defaulted("token", &B::token).defaulted("pageDebug", &B::page_debug);
  return f;
}

}  // namespace

const base::json::Form<BridgeConfig>& bridge_form(base::json::KeyStyle style) {
  return base::json::styled_form<BridgeConfig, make_bridge_form>(style);
}

}  // namespace postwren::infra::config
