#include "infra/paths.hpp"

#include "platform/shell/app.hpp"

namespace postwren::infra::paths {

namespace {
const base::json::Enum<BrowserEngine>& engine_enum() {
  static const base::json::Enum<BrowserEngine> e("BrowserEngine", {{"auto", BrowserEngine::Auto},
                                                             {"chrome", BrowserEngine::Chrome},
                                                             {"edge", BrowserEngine::Edge}});
  return e;
}
}  // namespace

AppResult<std::filesystem::path> app_data_dir(const platform::shell::AppHandle& app) {
  auto dir = app.path().app_data_dir();
  if (!dir) return std::unexpected(AppError::path_resolution(dir.error()));
  return *dir;
}

const std::string& browser_engine_name(BrowserEngine engine) { return engine_enum().name_of(engine); }

base::json::Value to_value(BrowserEngine engine) { return base::json::Value(browser_engine_name(engine)); }

}  // namespace postwren::infra::paths

namespace postwren::base::json {
Result<infra::paths::BrowserEngine> Reader<infra::paths::BrowserEngine>::read(const Node& node) {
  return infra::paths::engine_enum().read(node);
}
}  // namespace postwren::base::json
