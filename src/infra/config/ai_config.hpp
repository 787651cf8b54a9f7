// The AI drafting section: the front end's AI provider, service address, model, key
// and sampling settings. The back end only keeps them. Stored under "ai" with
// snake_case keys; the front end's form uses camelCase keys.
#pragma once

#include <cstdint>
#include <string>

#include "base/json/form.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::infra::config {

std::string default_ai_provider();  // "default"

struct AiConfig {
  std::string provider = default_ai_provider();
  std::string endpoint = std::string(build::kAiEndpoint);
  std::string model;
  std::string api_key;
  float temperature = 1.0f;
  std::uint32_t max_tokens = 1024;

  friend bool operator==(const AiConfig&, const AiConfig&) = default;
};

// "AiConfig" / "AiPreferencesDto".
const base::json::Form<AiConfig>& ai_form(base::json::KeyStyle style);

}  // namespace postwren::infra::config
