/*
 * Converts the browser setting to and from its JSON name through one table, engine_enum, which the
 * name lookup, to_value and the Reader share.
 */
#include "infra/config/browser_engine.hpp"

namespace postwren::infra::config {

namespace {
const base::json::Enum<BrowserEngine>& engine_enum() {
  // A new engine needs a row here, or it can be neither named nor read.
  static const base::json::Enum<BrowserEngine> e(
      "BrowserEngine",
      {{"auto", BrowserEngine::Auto}, {"chrome", BrowserEngine::Chrome}, {"edge", BrowserEngine::Edge}});
  return e;
}
}  // namespace

const std::string& browser_engine_name(BrowserEngine engine) { return engine_enum().name_of(engine); }

base::json::Value to_value(BrowserEngine engine) { return base::json::Value(browser_engine_name(engine)); }

}  // namespace postwren::infra::config

namespace postwren::base::json {
Result<infra::config::BrowserEngine> Reader<infra::config::BrowserEngine>::read(const Node& node) {
  return infra::config::engine_enum().read(node);
}
}  // namespace postwren::base::json
