#include "commands/bridge.hpp"

#include "app/state.hpp"

namespace postwren::commands::bridge {

std::expected<infra::json::Value, std::string> bridge_status(app::AppState& state) {
  return postwren::bridge::manager::to_json(state.bridge.status());
}

}  // namespace postwren::commands::bridge
