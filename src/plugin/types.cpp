#include "plugin/types.hpp"

#include <nlohmann/json.hpp>

#include "base/json/read.hpp"
#include "base/json/write.hpp"

namespace postwren::plugin::types {

namespace json = base::json;

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

const json::Record<NpmSource>& npm_record() {
  static const auto r = json::Record<NpmSource>("NpmSource").required("spec", &NpmSource::package);
  return r;
}

const json::Record<TarballSource>& tarball_record() {
  static const auto r = json::Record<TarballSource>("TarballSource")
                            .required("url", &TarballSource::url)
                            .defaulted("sha256", &TarballSource::sha256)
                            .defaulted("official", &TarballSource::official);
  return r;
}

const json::Record<LocalDirSource>& local_dir_record() {
  static const auto r = json::Record<LocalDirSource>("LocalDirSource").required("path", &LocalDirSource::path);
  return r;
}

template <class S>
json::Result<PluginSource> read_variant(const json::Record<S>& record, const json::Node& node) {
  auto v = record.read(node);
  if (!v) return std::unexpected(std::move(v.error()));
  return PluginSource(std::move(*v));
}

}  // namespace

Value to_json(const PluginSource& source) {
  return std::visit(
      Overloaded{
          [](const NpmSource& s) {
            return Value{{"type", "npm"}, {"spec", s.package}};
          },
          [](const TarballSource& s) {
            return Value{{"type", "tarball"}, {"url", s.url}, {"sha256", s.sha256}, {"official", s.official}};
          },
          [](const LocalDirSource& s) {
            return Value{{"type", "localDir"}, {"path", s.path}};
          },
      },
      source);
}

Value to_stored_value(const PluginSource& source) {
  // The reader's view of a value lists members in byte order; so does the value made back from it.
  return json::to_value(json::from_value(to_json(source)));
}

std::expected<PluginSource, json::Error> source_from_value(const Value& value) {
  const json::Node node = json::from_value(value);
  if (node.kind != json::Kind::Object) {
    return std::unexpected(json::invalid_type(node, "internally tagged enum PluginSource"));
  }
  const json::Node* tag = node.find("type");
  if (!tag) return std::unexpected(json::missing_field("type", node.end));
  if (tag->kind != json::Kind::String) return std::unexpected(json::invalid_type(*tag, "variant identifier"));
  if (tag->text == "npm") return read_variant(npm_record(), node);
  if (tag->text == "tarball") return read_variant(tarball_record(), node);
  if (tag->text == "localDir") return read_variant(local_dir_record(), node);
  return std::unexpected(json::unknown_variant(tag->text, {"npm", "tarball", "localDir"}, tag->at));
}

Value to_json(const PluginInfo& info) {
  return Value{{"id", info.id},
               {"name", info.name},
               {"version", info.version},
               {"icon", json::or_null(info.icon)},
               {"homepage", json::or_null(info.homepage)},
               {"packageName", info.package_name},
               {"enabled", info.enabled},
               {"autoUpdate", info.auto_update},
               {"source", to_json(info.source)},
               {"installedAt", info.installed_at}};
}

Value to_json(const std::vector<PluginInfo>& infos) {
  Value out = Value::array();
  for (const auto& info : infos) out.push_back(to_json(info));
  return out;
}

Value to_json(const PluginUpdateResultItem& item) {
  Value out{{"pluginId", item.plugin_id}, {"success", item.success}};
  if (item.from_version) out["fromVersion"] = *item.from_version;
  if (item.to_version) out["toVersion"] = *item.to_version;
  if (item.error) out["error"] = *item.error;
  if (item.reload_warning) out["reloadWarning"] = *item.reload_warning;
  return out;
}

Value to_json(const PluginOperationResult& result) {
  Value out = Value::object();
  out["plugin"] = to_json(result.plugin);
  if (result.reload_warning) out["reloadWarning"] = *result.reload_warning;
  return out;
}

}  // namespace postwren::plugin::types
