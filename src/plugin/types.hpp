// The plain records of the plugin subsystem with their JSON forms: where a plugin
// came from, an installed plugin as the front end and the bridge see it, the outcomes
// of official installs and updates, and the validated view of a plugin's package
// description.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/node.hpp"
#include "base/json/value.hpp"

namespace postwren::plugin::types {

using base::json::Value;

struct NpmSource {
  std::string package;  // what it was installed from: a name, name@version or name@tag
  friend bool operator==(const NpmSource&, const NpmSource&) = default;
};

struct TarballSource {
  std::string url;
  std::string sha256;     // expected digest of the tarball in hexadecimal, empty when unknown
  bool official = false;  // the tarball came from the official catalog
  friend bool operator==(const TarballSource&, const TarballSource&) = default;
};

struct LocalDirSource {
  std::string path;
  friend bool operator==(const LocalDirSource&, const LocalDirSource&) = default;
};

using PluginSource = std::variant<NpmSource, TarballSource, LocalDirSource>;

// {"type": "npm", "spec": ...}, {"type": "tarball", "url", "sha256", "official"} or
// {"type": "localDir", "path"}: the tag first, then the fields.
Value to_value(const PluginSource& source);

// The untyped form kept in the index file, whose keys are in ascending byte order
// ("official", "sha256", "type", "url").
Value to_stored_value(const PluginSource& source);

// Reads a source from either form. The tag must be exactly one of the three; unknown
// keys are ignored; a tarball's "sha256" defaults to "" and "official" to false.
std::expected<PluginSource, base::json::Error> source_from_value(const Value& value);

// One installed plugin.
struct PluginInfo {
  std::string id;
  std::string name;
  std::string version;
  std::optional<std::string> icon;
  std::optional<std::string> homepage;
  std::string package_name;
  bool enabled = true;
  bool auto_update = true;
  PluginSource source;
  std::uint64_t installed_at = 0;  // seconds since the Unix epoch; 0 without index entry
};

// Every key is written; an absent icon or homepage is null.
Value to_value(const PluginInfo& info);

// The outcome of updating one plugin from the official catalog; absent texts are left out.
struct PluginUpdateResultItem {
  std::string plugin_id;
  bool success = false;
  std::optional<std::string> from_version;
  std::optional<std::string> to_version;
  std::optional<std::string> error;
  std::optional<std::string> reload_warning;
};

Value to_value(const PluginUpdateResultItem& item);

// The outcome of installing one plugin from the official catalog; an absent warning
// is left out.
struct PluginOperationResult {
  PluginInfo plugin;
  std::optional<std::string> reload_warning;
};

Value to_value(const PluginOperationResult& result);

// The validated view of a plugin folder's package description.
struct PluginManifest {
  std::string id;
  std::string name;
  std::string package_name;  // the description's top-level "name"
  std::string version;       // the description's top-level "version"
  // Trimmed; a displayable URL as written, anything else joined to the plugin folder.
  std::optional<std::string> icon;
  std::optional<std::string> homepage;
  std::vector<std::string> capabilities;
  // The plugin folder joined with "main" (not canonical).
  std::string main_path;
  // As written in the manifest, relative to the plugin folder.
  std::optional<std::string> publish_defaults;
  std::optional<std::string> ai_scenes;
};

}  // namespace postwren::plugin::types
