// The machine's description that goes with every event and every feedback report,
// collected once when the analytics client is built.
#pragma once

#include <optional>
#include <string>

#include "platform/shell/types.hpp"

namespace postwren::beaconry {

struct SystemProperties {
  bool is_debug = false;
  std::string os_name;
  std::string os_version;
  std::string locale;  // a language tag such as "en-US"; empty when none is known
  std::string engine_name = "WebKit";
  std::string engine_version;  // empty when the shell could not tell
};

// The name and version of this package as the service sees them.
inline constexpr std::string_view kSdkVersion = "postwren-plugin-beaconry@1.0.0";

// Reads the operating system and the user's first preferred language; the engine
// version is the shell's answer, nothing when it had none.
SystemProperties get_info(std::optional<std::string> engine_version);

// The eight-key system-properties object: the six properties, "appVersion" and
// "sdkVersion", keys in ascending byte order.
platform::shell::Value system_properties_object(const SystemProperties& props, const std::string& app_version);

// The service's JSON writes object keys in ascending byte order, at every depth.
platform::shell::Value with_sorted_keys(const platform::shell::Value& value);

}  // namespace postwren::beaconry
