/*
 * Gathers the facts about the system that go out with events and shapes them as JSON. get_info
 * fills a SystemProperties from the operating system, system_properties_object joins it with the
 * application version and the SDK version, and with_sorted_keys puts an object's keys in order.
 */
#include "analytics/sys.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/sysinfo.hpp"

namespace postwren::beaconry {

namespace sysinfo = platform::sysinfo;
using platform::shell::Value;

SystemProperties get_info(std::optional<std::string> engine_version) {
  SystemProperties props;
#ifndef NDEBUG
  props.is_debug = true;
#endif
  const auto os = sysinfo::os_release();
  props.os_name = os.name;
  props.os_version = os.version;
  const auto languages = sysinfo::preferred_languages();
  // With no preferred language reported, the locale keeps the default it has in SystemProperties.
  if (!languages.empty()) {
    // "zh_CN" as a language tag.
    props.locale = languages.front();
    std::replace(props.locale.begin(), props.locale.end(), '_', '-');
  }
  props.engine_version = engine_version.value_or("");
  return props;
}

Value system_properties_object(const SystemProperties& props, const std::string& app_version) {
  return Value{{"appVersion", app_version},       {"engineName", props.engine_name},
               {"engineVersion", props.engine_version}, {"isDebug", props.is_debug},
               {"locale", props.locale},           {"osName", props.os_name},
               {"osVersion", props.os_version},    {"sdkVersion", std::string(kSdkVersion)}};
}

// The whole tree is converted, so objects nested inside the value are sorted as well.
Value with_sorted_keys(const Value& value) {
  // nlohmann's plain json keeps objects in a std::map, so the round trip sorts them.
  return Value(nlohmann::json(value));
}

}  // namespace postwren::beaconry
