#include "plugin/catalog.hpp"

#include <nlohmann/json.hpp>

#include "base/json/read.hpp"
#include "base/json/write.hpp"

namespace postwren::base::json {

template <>
struct Reader<plugin::catalog::OfficialPluginCatalogEntry> {
  static Result<plugin::catalog::OfficialPluginCatalogEntry> read(const Node& node) {
    using E = plugin::catalog::OfficialPluginCatalogEntry;
    static const auto record = Record<E>("OfficialPluginCatalogEntry")
                                   .required("id", &E::id)
                                   .required("packageName", &E::package_name)
                                   .required("name", &E::name)
                                   .required("version", &E::version)
                                   .optional("icon", &E::icon)
                                   .optional("homepage", &E::homepage)
                                   .required("capabilities", &E::capabilities)
                                   .required("tarballUrl", &E::tarball_url)
                                   .required("sha256", &E::sha256)
                                   .required("size", &E::size)
                                   .optional("minDesktopVersion", &E::min_desktop_version)
                                   .optional("releaseNotes", &E::release_notes);
    return record.read(node);
  }
};

template <>
struct Reader<plugin::catalog::OfficialPluginsManifest> {
  static Result<plugin::catalog::OfficialPluginsManifest> read(const Node& node) {
    using M = plugin::catalog::OfficialPluginsManifest;
    static const auto record = Record<M>("OfficialPluginsManifest")
                                   .required("schemaVersion", &M::schema_version)
                                   .required("generatedAt", &M::generated_at)
                                   .optional("minDesktopVersion", &M::min_desktop_version)
                                   .required("plugins", &M::plugins);
    return record.read(node);
  }
};

}  // namespace postwren::base::json

namespace postwren::plugin::catalog {

namespace json = base::json;
using json::Value;

AppResult<OfficialPluginsManifest> parse_manifest_json(std::string_view text, std::string_view label) {
  auto manifest = json::read_text<OfficialPluginsManifest>(text);
  if (!manifest) {
    return std::unexpected(
        AppError::plugin("parse " + std::string(label) + " failed: " + manifest.error().to_string()));
  }
  return std::move(*manifest);
}

const AppResult<OfficialPluginsManifest>& embedded_manifest() {
  static const AppResult<OfficialPluginsManifest> parsed =
      parse_manifest_json(kEmbeddedOfficialManifest, kEmbeddedManifestLabel);
  return parsed;
}

Value to_json(const OfficialPluginCatalogEntry& entry) {
  return Value{{"id", entry.id},
               {"packageName", entry.package_name},
               {"name", entry.name},
               {"version", entry.version},
               {"icon", json::or_null(entry.icon)},
               {"homepage", json::or_null(entry.homepage)},
               {"capabilities", entry.capabilities},
               {"tarballUrl", entry.tarball_url},
               {"sha256", entry.sha256},
               {"size", entry.size},
               {"minDesktopVersion", json::or_null(entry.min_desktop_version)},
               {"releaseNotes", json::or_null(entry.release_notes)}};
}

Value to_json(const OfficialPluginsManifest& manifest) {
  Value plugins = Value::array();
  for (const auto& entry : manifest.plugins) plugins.push_back(to_json(entry));
  return Value{{"schemaVersion", manifest.schema_version},
               {"generatedAt", manifest.generated_at},
               {"minDesktopVersion", json::or_null(manifest.min_desktop_version)},
               {"plugins", std::move(plugins)}};
}

}  // namespace postwren::plugin::catalog
