// The two per-platform records of the settings, keyed by platform id in their maps:
// the last known login state of a platform and the user's publish overrides for it.
// They have one JSON form, the same in settings.json and in the front end's view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/form.hpp"

namespace postwren::infra::config {

struct PlatformAuthCacheEntry {
  bool is_authenticated = false;
  std::optional<std::string> username;
  std::optional<std::string> user_id;
  std::optional<std::string> avatar;
  std::optional<std::string> error;

  friend bool operator==(const PlatformAuthCacheEntry&, const PlatformAuthCacheEntry&) = default;
};

// Free-form values of the front end, kept as given; objects inside them are held
// with their members in ascending key order. Absent members are not written.
struct PlatformPublishOverride {
  std::optional<base::json::Value> form;       // a JSON object
  std::optional<base::json::Value> selectors;  // a JSON object
  std::optional<base::json::Value> flows;
  std::optional<std::vector<base::json::Value>> steps;
  std::optional<base::json::Value> schema_enum_patch;
  std::optional<std::uint32_t> version;
  std::optional<std::vector<std::string>> enabled_ai_scenes;
  std::optional<std::vector<base::json::Value>> custom_ai_scenes;

  friend bool operator==(const PlatformPublishOverride&, const PlatformPublishOverride&) = default;
};

base::json::Value to_value(const PlatformAuthCacheEntry& entry);
base::json::Value to_value(const PlatformPublishOverride& entry);

}  // namespace postwren::infra::config

namespace postwren::base::json {
template <>
struct Reader<infra::config::PlatformAuthCacheEntry> {
  static Result<infra::config::PlatformAuthCacheEntry> read(const Node& node);
};
template <>
struct Reader<infra::config::PlatformPublishOverride> {
  static Result<infra::config::PlatformPublishOverride> read(const Node& node);
};
}  // namespace postwren::base::json
