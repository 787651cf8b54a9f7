/*
 * Collects facts about the system and turns them into the JSON object sent to the service.
 * get_info fills the struct, and system_properties_object writes it through a fixed form, adds the
 * two version keys and sorts the result.
 */
#include "analytics/system_properties.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/json/form.hpp"
#include "platform/sysinfo.hpp"

namespace postwren::beaconry {

namespace sysinfo = platform::sysinfo;
using platform::shell::Value;

SystemProperties get_info(std::optional<std::string> engine_version) {
  SystemProperties props;
#ifndef NDEBUG
  // Set in builds without NDEBUG; otherwise the field keeps its default of false.
  props.is_debug = true;
#endif
  const auto os = sysinfo::os_release();
  props.os_name = os.name;
  props.os_version = os.version;
  const auto languages = sysinfo::preferred_languages();
  if (!languages.empty()) {
    // "zh_CN" as a language tag.
    props.locale = languages.front();
    // Replaces every underscore, so "zh_Hans_CN" becomes "zh-Hans-CN".
    std::replace(props.locale.begin(), props.locale.end(), '_', '-');
  }
  props.engine_version = engine_version.value_or("");
  return props;
}

namespace {

const base::json::Form<SystemProperties>& properties_form() {
  using P = SystemProperties;
  static const auto form = std::move(base::json::Form<P>("SystemProperties")
                                         .required("engineName", &P::engine_name)
                                         .required("engineVersion", &P::engine_version)
                                         .required("isDebug", &P::is_debug)
                                         .required("locale", &P::locale)
                                         .required("osName", &P::os_name)
                                         .required("osVersion", &P::os_version));
  return form;
}

}  // namespace

Value system_properties_object(const SystemProperties& props, const std::string& app_version) {
  Value out = properties_form().write(props);
  // The form covers just the struct's own fields, so the versions are added by hand. Sorting has
  // to come after this, as "appVersion" belongs before "engineName".
  out["appVersion"] = app_version;
  out["sdkVersion"] = std::string(kSdkVersion);
  return with_sorted_keys(out);
}

Value with_sorted_keys(const Value& value) {
  // nlohmann's plain json keeps objects in a std::map, so the round trip sorts them.
  return Value(nlohmann::json(value));
}

}  // namespace postwren::beaconry
