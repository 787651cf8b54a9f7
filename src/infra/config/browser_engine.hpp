// The everyday-browser setting: which browser opens when the user asks for their own.
#pragma once

#include <string>

#include "base/json/record_reader.hpp"

namespace postwren::infra::config {

enum class BrowserEngine { Auto, Chrome, Edge };

// "auto", "chrome" or "edge".
const std::string& browser_engine_name(BrowserEngine engine);
// The engine's name as a JSON string (the record forms write members with it).
base::json::Value to_value(BrowserEngine engine);

}  // namespace postwren::infra::config

namespace postwren::base::json {
// A string naming the engine, or an object {"edge": null} with exactly one such key.
template <>
struct Reader<infra::config::BrowserEngine> {
  static Result<infra::config::BrowserEngine> read(const Node& node);
};
}  // namespace postwren::base::json
