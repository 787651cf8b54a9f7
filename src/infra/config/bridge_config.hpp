// The extension bridge section: the loopback port, the pairing token the browser
// extension presents, and the default of the page-debug flag of publish jobs.
// The stored and the front end's forms share their keys, "pageDebug" included.
#pragma once

#include <cstdint>
#include <string>

#include "base/json/form.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::infra::config {

inline constexpr std::uint16_t kDefaultBridgePort = 17880;

struct BridgeConfig {
  // 0 stands for kDefaultBridgePort wherever the section is applied.
  std::uint16_t port = kDefaultBridgePort;
  std::string token = std::string(build::kDefaultPairingToken);
  bool page_debug = false;

  friend bool operator==(const BridgeConfig&, const BridgeConfig&) = default;
};

// "BridgeConfig" / "BridgePreferencesDto".
const base::json::Form<BridgeConfig>& bridge_form(base::json::KeyStyle style);

}  // namespace postwren::infra::config
