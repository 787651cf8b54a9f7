/*
 * Translates the plugin records to and from JSON through declarative forms, one per record type,
 * that pair each key with a member. Each form is a function-local static, built on first use and
 * shared by later calls. Writing picks the form for the record, and for a PluginSource also the
 * tag that tells its three alternatives apart. Reading a source goes the other way: read_source
 * looks at the tag first and then lets the matching form read the same object.
 */
#include "plugin/types.hpp"

#include <nlohmann/json.hpp>

#include "base/json/form.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/text_writer.hpp"
#include "base/overloaded.hpp"

namespace postwren::plugin::types {

namespace json = base::json;

namespace {

// The key is "spec" although the member is called `package`; stored data depends on the key, so
// the two cannot be renamed together.
const json::Form<NpmSource>& npm_form() {
  static const auto form = std::move(json::Form<NpmSource>("NpmSource").required("spec", &NpmSource::package));
  return form;
}

// Only "url" must be present. The other two fall back to an empty digest and false, so a missing
// "official" never marks a source as official.
const json::Form<TarballSource>& tarball_form() {
  static const auto form = std::move(json::Form<TarballSource>("TarballSource")
                                         .required("url", &TarballSource::url)
                                         .defaulted("sha256", &TarballSource::sha256)
                                         .defaulted("official", &TarballSource::official));
  return form;
}

const json::Form<LocalDirSource>& local_dir_form() {
  static const auto form =
      std::move(json::Form<LocalDirSource>("LocalDirSource").required("path", &LocalDirSource::path));
  return form;
}

// Reads the alternative with its own form and wraps it in the variant. The node still contains
// "type", which the form passes over as an unknown key.
template <class S>
json::Result<PluginSource> read_variant(const json::Form<S>& form, const json::Node& node) {
  auto v = form.read(node);
  if (!v) return std::unexpected(std::move(v.error()));
  return PluginSource(std::move(*v));
}

// Checks that the node is an object, that it has a tag and that the tag is text before comparing
// it, so each failure gets its own error. A new alternative needs a form, a branch and a name in
// the list here, and a lambda in to_value; only the last is enforced by the compiler.
json::Result<PluginSource> read_source(const json::Node& node) {
  if (node.kind != json::Kind::Object) {
    return std::unexpected(json::invalid_type(node, "internally tagged enum PluginSource"));
  }
  const json::Node* tag = node.find("type");
  // There is no tag to point at, so the error carries the end of the object instead.
  if (!tag) return std::unexpected(json::missing_field("type", node.end));
  if (tag->kind != json::Kind::String) return std::unexpected(json::invalid_type(*tag, "variant identifier"));
  // Matched exactly, so "NPM" or "localdir" ends in the unknown_variant error below.
  if (tag->text == "npm") return read_variant(npm_form(), node);
  if (tag->text == "tarball") return read_variant(tarball_form(), node);
  if (tag->text == "localDir") return read_variant(local_dir_form(), node);
  return std::unexpected(json::unknown_variant(tag->text, {"npm", "tarball", "localDir"}, tag->at));
}

// Lets info_form read its "source" member through read_source, as a variant chosen by tag has no
// single form of its own.
struct SourceReader {
  static json::Result<PluginSource> read(const json::Node& node) { return read_source(node); }
};

// "icon" and "homepage" have no omit_when_absent, unlike the optional texts of the two result
// forms; that is why they appear as null when absent.
const json::Form<PluginInfo>& info_form() {
  using I = PluginInfo;
  static const auto form = std::move(json::Form<I>("PluginInfo")
                                         .required("id", &I::id)
                                         .required("name", &I::name)
                                         .required("version", &I::version)
                                         .optional("icon", &I::icon)
                                         .optional("homepage", &I::homepage)
                                         .required("packageName", &I::package_name)
                                         .required("enabled", &I::enabled)
                                         .required("autoUpdate", &I::auto_update)
                                         .required<PluginSource, SourceReader>("source", &I::source)
                                         .required("installedAt", &I::installed_at));
  return form;
}

// Each optional text needs both calls: `optional` allows it to be missing, and omit_when_absent
// leaves the key out when writing.
const json::Form<PluginUpdateResultItem>& update_item_form() {
  using U = PluginUpdateResultItem;
  static const auto form = std::move(json::Form<U>("PluginUpdateResultItem")
                                         .required("pluginId", &U::plugin_id)
                                         .required("success", &U::success)
                                         .optional("fromVersion", &U::from_version)
                                         .omit_when_absent(&U::from_version)
                                         .optional("toVersion", &U::to_version)
                                         .omit_when_absent(&U::to_version)
                                         .optional("error", &U::error)
                                         .omit_when_absent(&U::error)
                                         .optional("reloadWarning", &U::reload_warning)
                                         .omit_when_absent(&U::reload_warning));
  return form;
}

const json::Form<PluginOperationResult>& operation_form() {
  using O = PluginOperationResult;
  // Calling info_form here completes its static before this one, so it is also destroyed later and
  // stays valid for as long as this form exists.
  static const auto form = std::move(json::Form<O>("PluginOperationResult")
                                         .nested("plugin", json::Presence::Required, &O::plugin, info_form())
                                         .optional("reloadWarning", &O::reload_warning)
                                         .omit_when_absent(&O::reload_warning));
  return form;
}

}  // namespace

// The tags written here must equal those read_source compares with, or a written source could not
// be read back.
Value to_value(const PluginSource& source) {
  return std::visit(base::Overloaded{
                        [](const NpmSource& s) { return npm_form().write_tagged("npm", s); },
                        [](const TarballSource& s) { return tarball_form().write_tagged("tarball", s); },
                        [](const LocalDirSource& s) { return local_dir_form().write_tagged("localDir", s); },
                    },
                    source);
}

// Built on to_value, so both forms carry the same fields and differ only in order: a tarball's
// type, url, sha256, official become official, sha256, type, url. Reading looks keys up by name
// and does not mind.
Value to_stored_value(const PluginSource& source) {
  // The reader's view of a value lists members in byte order; so does the value made back from it.
  return json::to_value(json::from_value(to_value(source)));
}

std::expected<PluginSource, json::Error> source_from_value(const Value& value) {
  // The temporary node tree lives until read_source returns, and the source it yields owns its
  // strings.
  return read_source(json::from_value(value));
}

Value to_value(const PluginInfo& info) { return info_form().write(info); }

Value to_value(const PluginUpdateResultItem& item) { return update_item_form().write(item); }

Value to_value(const PluginOperationResult& result) { return operation_form().write(result); }

}  // namespace postwren::plugin::types
