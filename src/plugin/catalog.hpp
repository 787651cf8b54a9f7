// The official plugin catalog: its records with their JSON form, the reader of a
// catalog text, and the built-in copy compiled into the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/json/value.hpp"

namespace postwren::plugin::catalog {

// One official plugin.
struct OfficialPluginCatalogEntry {
  std::string id;
  std::string package_name;
  std::string name;
  std::string version;
  std::optional<std::string> icon;
  std::optional<std::string> homepage;
  std::vector<std::string> capabilities;
  std::string tarball_url;
  std::string sha256;      // of the tarball, 64 hexadecimal digits
  std::uint64_t size = 0;  // of the tarball, in bytes
  std::optional<std::string> min_desktop_version;
  std::optional<std::string> release_notes;
};

// The whole catalog.
struct OfficialPluginsManifest {
  std::uint32_t schema_version = 0;
  std::string generated_at;
  std::optional<std::string> min_desktop_version;
  std::vector<OfficialPluginCatalogEntry> plugins;
};

// The two constants are defined in the generated source and embedded_manifest() in
// official_catalog.cpp, not in catalog.cpp: the build tool that generates that source
// links catalog.cpp, to write the catalog through the same form.

// "https://<download host>/": every official file lies directly under it.
extern const std::string_view kOfficialDownloadPrefix;
// The built-in copy of the catalog (UTF-8 JSON, two-space indented), generated at
// build time from the official packages and the tarballs packed from them.
extern const std::string_view kEmbeddedOfficialManifest;

inline constexpr std::string_view kEmbeddedManifestLabel = "embedded official plugins manifest";
inline constexpr std::string_view kRemoteManifestLabel = "remote official plugins manifest";

// Reads a catalog text: unknown keys are ignored, a key given twice, a missing
// required key or a wrong type is the Plugin error "parse {label} failed: {reader's message}".
AppResult<OfficialPluginsManifest> parse_manifest_json(std::string_view text, std::string_view label);

// The built-in copy, read once on first use.
const AppResult<OfficialPluginsManifest>& embedded_manifest();

// Every key in record order, null for absent values.
base::json::Value to_value(const OfficialPluginCatalogEntry& entry);
base::json::Value to_value(const OfficialPluginsManifest& manifest);

}  // namespace postwren::plugin::catalog
