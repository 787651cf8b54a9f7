/*
 * Converts the official plugin manifest and its entries between JSON and C++ records. Each record
 * has one form that pairs JSON keys with members, and both reading and writing go through it, so
 * the two directions use the same keys. The Reader specialisations connect the JSON library's
 * typed reading to these forms, and parse_manifest_json turns a failed read into a plugin error.
 */
#include "plugin/catalog.hpp"

#include <nlohmann/json.hpp>

#include "base/json/form.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/text_writer.hpp"

namespace postwren::base::json {

// Both specialisations must be declared before any code that would instantiate Reader for these
// types. Their bodies stand at the end, where the forms they call are already declared.
template <>
struct Reader<plugin::catalog::OfficialPluginCatalogEntry> {
  static Result<plugin::catalog::OfficialPluginCatalogEntry> read(const Node& node);
};

template <>
struct Reader<plugin::catalog::OfficialPluginsManifest> {
  static Result<plugin::catalog::OfficialPluginsManifest> read(const Node& node);
};

}  // namespace postwren::base::json

namespace postwren::plugin::catalog {

namespace json = base::json;
using json::Value;

namespace {

const json::Form<OfficialPluginCatalogEntry>& entry_form() {
  using E = OfficialPluginCatalogEntry;
  // Built once, on the first call, and shared afterwards; C++ makes this initialisation
  // thread-safe. `auto` deduces a value and not a reference, so the static owns its form after the
  // temporary it was built from is gone. A new member of the record needs its own line here to be
  // read and written.
  static const auto form = std::move(json::Form<E>("OfficialPluginCatalogEntry")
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
                                         .optional("releaseNotes", &E::release_notes));
  return form;
}

const json::Form<OfficialPluginsManifest>& manifest_form() {
  using M = OfficialPluginsManifest;
  static const auto form = std::move(json::Form<M>("OfficialPluginsManifest")
                                         .required("schemaVersion", &M::schema_version)
                                         .required("generatedAt", &M::generated_at)
                                         .optional("minDesktopVersion", &M::min_desktop_version)
                                         .required("plugins", &M::plugins));
  return form;
}

}  // namespace

// `label` only names the source in the error text: with "catalog" the message starts "parse
// catalog failed: " and ends with the reader's own message.
AppResult<OfficialPluginsManifest> parse_manifest_json(std::string_view text, std::string_view label) {
  auto manifest = json::read_text<OfficialPluginsManifest>(text);
  if (!manifest) {
    return std::unexpected(AppError::plugin("parse " + std::string(label) + " failed: " + manifest.error().message()));
  }
  // Moves the manifest out of the JSON result into the differently typed AppResult, which spares a
  // copy of the plugin list.
  return std::move(*manifest);
}

Value to_value(const OfficialPluginCatalogEntry& entry) { return entry_form().write(entry); }

Value to_value(const OfficialPluginsManifest& manifest) { return manifest_form().write(manifest); }

}  // namespace postwren::plugin::catalog

namespace postwren::base::json {

// Refers to a form in the unnamed namespace above, so this definition has to stay in the same
// source file.
Result<plugin::catalog::OfficialPluginCatalogEntry> Reader<plugin::catalog::OfficialPluginCatalogEntry>::read(
    const Node& node) {
  return plugin::catalog::entry_form().read(node);
}

Result<plugin::catalog::OfficialPluginsManifest> Reader<plugin::catalog::OfficialPluginsManifest>::read(
    const Node& node) {
  return plugin::catalog::manifest_form().read(node);
}

}  // namespace postwren::base::json
