// The application-data folder and the everyday-browser setting.
#pragma once

#include <filesystem>
#include <string>

#include "base/errors.hpp"
#include "base/json/record_reader.hpp"

namespace postwren::platform::shell {
class AppHandle;
}

namespace postwren::infra::paths {

// The per-user folder of the program's own files. It is not created here.
AppResult<std::filesystem::path> app_data_dir(const platform::shell::AppHandle& app);

enum class BrowserEngine { Auto, Chrome, Edge };

// "auto", "chrome" or "edge".
const std::string& browser_engine_name(BrowserEngine engine);
// The engine's name as a JSON string (the record forms write members with it).
base::json::Value to_value(BrowserEngine engine);

}  // namespace postwren::infra::paths

namespace postwren::base::json {
// A string naming the engine, or an object {"edge": null} with exactly one such key.
template <>
struct Reader<infra::paths::BrowserEngine> {
  static Result<infra::paths::BrowserEngine> read(const Node& node);
};
}  // namespace postwren::base::json
