/*
 * Turns a plugin folder's package.json into a checked PluginManifest and picks icons for display.
 * The text is parsed once into a JSON document, which is read twice: through typed records for the
 * strict fields, and directly for "main", which may be missing or of another type. The id and each
 * declared file path must pass their checks before the manifest is filled in. Icon choice uses the
 * same URL test as parsing and falls back to the built-in catalog.
 */
#include "plugin/metadata.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/json/record_reader.hpp"
#include "base/utf8.hpp"
#include "plugin/catalog.hpp"
#include "plugin/paths.hpp"

namespace postwren::plugin::metadata {

namespace ascii = base::ascii;
namespace json = base::json;

namespace {

// The "postwren" section of a package description.
struct WrenmarkManifest {
  std::string type;
  std::string id;
  std::string name;
  std::optional<std::string> icon;
  std::optional<std::string> homepage;
  std::vector<std::string> capabilities;
  // This and the next field are paths relative to the plugin folder; when present, each must name
  // an existing entry inside it.
  std::optional<std::string> publish_defaults;
  std::optional<std::string> ai_scenes;
};

// There is no field for "main" here: main_entry takes it from the document, where a value of the
// wrong type means the default instead of an error.
struct PackageJson {
  std::string name;
  std::string version;
  WrenmarkManifest postwren;
};

}  // namespace

}  // namespace postwren::plugin::metadata

namespace postwren::base::json {

template <>
struct Reader<plugin::metadata::WrenmarkManifest> {
  static Result<plugin::metadata::WrenmarkManifest> read(const Node& node) {
    using W = plugin::metadata::WrenmarkManifest;
    // Built on the first call and reused after that; C++ makes the initialization of a local
    // static safe when several threads arrive together.
    static const auto record = Record<W>("WrenmarkManifest")
                                   .required("type", &W::type)
                                   .required("id", &W::id)
                                   .required("name", &W::name)
                                   .optional("icon", &W::icon)
                                   .optional("homepage", &W::homepage)
                                   .required("capabilities", &W::capabilities)
                                   .optional("publishDefaults", &W::publish_defaults)
                                   .optional("aiScenes", &W::ai_scenes);
    return record.read(node);
  }
};

template <>
struct Reader<plugin::metadata::PackageJson> {
  static Result<plugin::metadata::PackageJson> read(const Node& node) {
    using P = plugin::metadata::PackageJson;
    static const auto record = Record<P>("PackageJson")
                                   .required("name", &P::name)
                                   .required("version", &P::version)
                                   .required("postwren", &P::postwren);
    return record.read(node);
  }
};

}  // namespace postwren::base::json

namespace postwren::plugin::metadata {

namespace {

// "main" as a generic document sees it: the string value of the top-level key (the
// last one when given twice), else the default.
std::string main_entry(const json::Node& document) {
  std::string main(kDefaultMain);
  for (const auto& member : document.members) {
    if (member.key == "main") {
      // A later key overrides an earlier one even when it is not a string: "main": "a.js" followed
      // by "main": 5 gives the default, not "a.js".
      main = member.value.kind == json::Kind::String ? member.value.text : std::string(kDefaultMain);
    }
  }
  return main;
}

}  // namespace

AppResult<types::PluginManifest> parse_manifest(const std::filesystem::path& plugin_dir) {
  auto text = paths::read_text_file(plugin_dir / "package.json");
  if (!text) return std::unexpected(AppError::plugin("read package.json failed: " + text.error()));
  auto document = json::parse(*text);
  // A syntax error is carried into the same result as a missing or mistyped field, so one check
  // below reports both with the same prefix.
  auto package = document ? json::Reader<PackageJson>::read(*document) : std::unexpected(document.error());
  if (!package) return std::unexpected(AppError::plugin("parse package.json failed: " + package.error().message()));

  const WrenmarkManifest& section = package->postwren;
  if (section.type != "platform") return std::unexpected(AppError::plugin("plugin type must be 'platform'"));
  if (auto valid = validate_plugin_id(section.id); !valid) return std::unexpected(valid.error());

  const std::string main = main_entry(*document);
  // The default entry is checked like a declared one, so a package without "main" must really
  // contain dist/adapter.iife.js. The two optional paths are skipped when absent.
  for (const auto& declared : {std::optional(main), section.publish_defaults, section.ai_scenes}) {
    if (!declared) continue;
    if (auto inside = validate_plugin_relative_path(plugin_dir, *declared); !inside) {
      return std::unexpected(inside.error());
    }
  }

  types::PluginManifest manifest;
  manifest.id = section.id;
  manifest.name = section.name;
  manifest.package_name = package->name;
  manifest.version = package->version;
  if (section.icon) {
    const std::string_view icon = base::utf8::trim_whitespace(*section.icon);
    // A URL is kept as trimmed text, while anything else is taken as a file in the plugin folder:
    // " icon.png " in /p/foo becomes /p/foo/icon.png.
    manifest.icon = is_displayable_icon_url(icon) ? std::string(icon) : paths::display_text(plugin_dir / icon);
  }
  manifest.homepage = section.homepage;
  manifest.capabilities = section.capabilities;
  manifest.main_path = paths::display_text(plugin_dir / main);
  manifest.publish_defaults = section.publish_defaults;
  manifest.ai_scenes = section.ai_scenes;
  return manifest;
}

AppResult<void> validate_plugin_id(std::string_view id) {
  // The empty test is needed because all_of is true for an empty range. Since separators and dots
  // are refused, an id such as "../x" cannot pass, and a valid id is always a single folder name
  // when appended to a path.
  const bool valid = !id.empty() && std::all_of(id.begin(), id.end(),
                                                [](char c) { return ascii::is_alnum(c) || c == '-' || c == '_'; });
  if (!valid) return std::unexpected(AppError::plugin("invalid plugin id"));
  return {};
}

AppResult<void> validate_plugin_relative_path(const std::filesystem::path& plugin_dir, std::string_view relative) {
  const auto invalid_path = [&](const std::string& why) {
    return std::unexpected(AppError::plugin("invalid plugin path '" + std::string(relative) + "': " + why));
  };
  auto joined = paths::join(plugin_dir, relative);
  if (!joined) return invalid_path(joined.error());
  std::error_code ec;
  // Resolving needs the entry to exist, so a missing file fails here. It also follows links and
  // removes "..", so the test below judges where the file really lies, not how its path is
  // spelled.
  const auto target = std::filesystem::canonical(*joined, ec);
  if (ec) return invalid_path(ec.message());
  // The folder must be resolved too. If /a/link points to /b/p, the target resolves to
  // /b/p/dist/x.js, which would not lie within the unresolved /a/link.
  const auto root = std::filesystem::canonical(plugin_dir, ec);
  if (ec) return std::unexpected(AppError::plugin("canonicalize plugin dir failed: " + ec.message()));
  if (!paths::is_within(target, root)) {
    return std::unexpected(AppError::plugin("path escapes plugin directory: " + std::string(relative)));
  }
  return {};
}

bool is_displayable_icon_url(std::string_view text) {
  const std::string_view trimmed = base::utf8::trim_whitespace(text);
  return ascii::starts_with_ignoring_case(trimmed, "https://") ||
         ascii::starts_with_ignoring_case(trimmed, "http://") ||
         ascii::starts_with_ignoring_case(trimmed, "data:image/");
}

std::string resolve_display_icon(std::string_view id, const std::optional<std::string>& icon) {
  // An icon that is a local file path fails this test and goes on to the catalog lookup, as a
  // missing icon does.
  if (icon && is_displayable_icon_url(*icon)) return std::string(base::utf8::trim_whitespace(*icon));
  const auto& builtin = catalog::embedded_manifest();
  if (!builtin) return {};
  auto entry = std::find_if(builtin->plugins.begin(), builtin->plugins.end(),
                            [&](const catalog::OfficialPluginCatalogEntry& e) { return e.id == id; });
  // The order matters: the end test guards the dereference of entry, and the presence test guards
  // that of its icon.
  if (entry == builtin->plugins.end() || !entry->icon || !is_displayable_icon_url(*entry->icon)) return {};
  return std::string(base::utf8::trim_whitespace(*entry->icon));
}

}  // namespace postwren::plugin::metadata
