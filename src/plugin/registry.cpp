/*
 * A listing joins two sources: the folders, scanned anew on each call, and the index, which is
 * loaded when the registry is opened and then lives in memory. The id in a folder's manifest is
 * the key that connects them, and listing leaves the index untouched. The setters and upserts
 * change one entry in memory and then save the whole index. If that save fails, the caller gets
 * the error but the change stays in memory, and the next save that succeeds writes it too.
 */
#include "plugin/registry.hpp"

#include <algorithm>

#include "base/fs.hpp"
#include "base/json/form.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/text_writer.hpp"
#include "base/timestamp.hpp"
#include "plugin/metadata.hpp"
#include "plugin/paths.hpp"

namespace postwren::plugin::registry {
namespace {

// The index file spells its keys in snake_case.
const base::json::Form<PluginIndexEntry>& entry_form() {
  using E = PluginIndexEntry;
  // Built on the first call and shared from then on. Reader reads entries through this form and
  // save_index writes them through it, so a key renamed here changes in both directions, and index
  // files already on disk keep the old name.
  static const auto form = std::move(base::json::Form<E>("PluginIndexEntry")
                                         .required("enabled", &E::enabled)
                                         .defaulted("auto_update", &E::auto_update)
                                         .required("source", &E::source)
                                         .required("installed_at", &E::installed_at));
  return form;
}

}  // namespace
}  // namespace postwren::plugin::registry

namespace postwren::base::json {

// Teaches the JSON library to read an entry, which load_index needs when it reads the file as a
// map of entries. A specialization has to stand before the first use that would instantiate it,
// hence its place ahead of the registry's methods.
template <>
struct Reader<plugin::registry::PluginIndexEntry> {
  static Result<plugin::registry::PluginIndexEntry> read(const Node& node) {
    return plugin::registry::entry_form().read(node);
  }
};

}  // namespace postwren::base::json

namespace postwren::plugin::registry {

namespace json = base::json;
using json::Value;

namespace {

// Whole seconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t now_seconds() {
  // Without the clamp, a negative time would wrap in the cast: -1 would become
  // 18446744073709551615, a date far in the future.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, base::timestamp::now().seconds));
}

}  // namespace

AppResult<PluginRegistry> PluginRegistry::create_in(const std::filesystem::path& app_data_dir) {
  return open(paths::plugin_dir_in(app_data_dir));
}

AppResult<PluginRegistry> PluginRegistry::open(std::filesystem::path plugins_dir) {
  std::error_code ec;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(plugins_dir, ec);
  if (ec) return std::unexpected(AppError::plugin(ec.message()));
  // Loaded before the object is made, so a registry cannot exist with an index that failed to
  // load. A damaged index file therefore stops the opening and is not overwritten by a later save.
  auto index = load_index(plugins_dir);
  if (!index) return std::unexpected(std::move(index.error()));
  return PluginRegistry(std::move(plugins_dir), std::move(*index));
}

AppResult<PluginRegistry::Index> PluginRegistry::load_index(const std::filesystem::path& plugins_dir) {
  const auto file = plugins_dir / kIndexFileName;
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return Index{};
  auto text = paths::read_text_file(file);
  if (!text) return std::unexpected(AppError::plugin(text.error()));
  auto document = json::parse(*text);
  // A syntax error is passed on in the same result type as an entry of the wrong shape, so the one
  // test below handles both.
  auto index = document ? json::read_map<Index>(*document) : std::unexpected(std::move(document.error()));
  if (!index) return std::unexpected(AppError::plugin(index.error().message()));
  return std::move(*index);
}

AppResult<void> PluginRegistry::save_index() const {
  Value document = Value::object();
  // The map is sorted by id, so entries are added in that order whatever the order of
  // installation.
  for (const auto& [id, entry] : index_) document[id] = entry_form().write(entry);
  // The text is complete before the file is touched; if it cannot be produced, the file on disk
  // keeps its content.
  auto text = json::write_pretty(document);
  if (!text) return std::unexpected(AppError::plugin(text.error().reason()));
  if (auto written = base::fs::write_atomic(plugins_dir_ / kIndexFileName, *text); !written) {
    return std::unexpected(AppError::plugin(written.error().message()));
  }
  return {};
}

AppResult<std::vector<InstalledPlugin>> PluginRegistry::list_with_dirs() const {
  std::vector<InstalledPlugin> out;
  std::error_code ec;
  // increment(ec) reports a failure where "++" would throw. An error ends the loop, and the test
  // after it tells that apart from the normal end.
  for (auto it = std::filesystem::directory_iterator(plugins_dir_, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // The entry's own type (unreadable counts as none): a link, even to a folder, is
    // not a plugin folder.
    std::error_code type_ec;
    // The type has its own error code, because an error in `ec` would end the whole scan over one
    // unreadable entry.
    if (!std::filesystem::is_directory(it->symlink_status(type_ec))) continue;
    // The old copy a replacement has set aside still declares the plugin's id.
    if (paths::parse_aside_folder_name(it->path().filename().native())) continue;
    const std::filesystem::path dir = plugins_dir_ / it->path().filename();
    auto manifest = metadata::parse_manifest(dir);
    // A folder without a valid manifest is passed over in silence, so one broken plugin does not
    // hide the others.
    if (!manifest) continue;

    // Looked up by the id in the manifest, not by the folder's name. Two folders that declare the
    // same id are both listed and share one entry.
    const auto found = index_.find(manifest->id);
    const PluginIndexEntry entry = found != index_.end() ? found->second : PluginIndexEntry{};
    std::string icon = metadata::resolve_display_icon(manifest->id, manifest->icon);
    auto source = types::source_from_value(entry.source);

    types::PluginInfo info;
    info.id = manifest->id;
    info.name = manifest->name;
    info.version = manifest->version;
    // An empty text from the resolver means that there is no icon to show, and becomes an absent
    // value.
    info.icon = icon.empty() ? std::nullopt : std::optional(std::move(icon));
    info.homepage = manifest->homepage;
    info.package_name = manifest->package_name;
    info.enabled = entry.enabled;
    info.auto_update = entry.auto_update;
    // A stored source that does not read as a PluginSource, such as the null of a default entry,
    // is shown as the plugin's own folder. Only this record gets the substitute; the index keeps
    // the value as it was read.
    info.source = source ? std::move(*source) : types::PluginSource(types::LocalDirSource{paths::display_text(dir)});
    info.installed_at = entry.installed_at;
    out.push_back(InstalledPlugin{dir, std::move(info)});
  }
  // Also covers a plugins folder that could not be opened at all. What was collected so far is
  // dropped, since a list cut short would look as if plugins had been removed.
  if (ec) return std::unexpected(AppError::plugin(ec.message()));
  return out;
}

AppResult<std::vector<types::PluginInfo>> PluginRegistry::list() const {
  auto installed = list_with_dirs();
  if (!installed) return std::unexpected(std::move(installed.error()));
  std::vector<types::PluginInfo> out;
  out.reserve(installed->size());
  for (auto& plugin : *installed) out.push_back(std::move(plugin.info));
  return out;
}

AppResult<std::vector<std::string>> PluginRegistry::enabled_plugin_ids() const {
  auto installed = list_with_dirs();
  if (!installed) return std::unexpected(std::move(installed.error()));
  std::vector<std::string> ids;
  for (auto& plugin : *installed) {
    // A plugin without an index entry counts as enabled, by the default of PluginIndexEntry.
    if (plugin.info.enabled) ids.push_back(std::move(plugin.info.id));
  }
  return ids;
}

AppResult<void> PluginRegistry::set_enabled(std::string_view id, bool enabled) {
  // The map's transparent comparison lets find take the string_view directly, without building a
  // string for the search.
  auto found = index_.find(id);
  if (found == index_.end()) {
    PluginIndexEntry entry;
    entry.source = types::to_stored_value(types::LocalDirSource{paths::display_text(plugins_dir_ / id)});
    entry.installed_at = now_seconds();
    // emplace returns the position of the new entry, so the assignment below serves new and
    // existing entries alike.
    found = index_.emplace(std::string(id), std::move(entry)).first;
  }
  found->second.enabled = enabled;
  return save_index();
}

AppResult<void> PluginRegistry::set_auto_update(std::string_view id, bool auto_update) {
  auto found = index_.find(id);
  // No entry is created here, unlike in set_enabled. A plugin without one is listed with
  // auto-update on, but the flag can be changed only once an entry exists.
  if (found == index_.end()) return std::unexpected(AppError::plugin("plugin not indexed: " + std::string(id)));
  found->second.auto_update = auto_update;
  return save_index();
}

AppResult<void> PluginRegistry::upsert_index_with_options(std::string_view id, const types::PluginSource& source,
                                                          bool enabled, std::optional<bool> auto_update,
                                                          std::uint64_t not_before) {
  auto found = index_.find(id);
  PluginIndexEntry entry;
  entry.enabled = enabled;
  // The old entry has to be read before it is replaced below. With no value given, an existing
  // false stays false, and an id without an entry gets true.
  entry.auto_update = auto_update.value_or(found != index_.end() ? found->second.auto_update : true);
  entry.source = types::to_stored_value(source);
  // With the clock at 100 and not_before at 250 the entry gets 250; with the clock at 300 it gets
  // 300. The default of 0 has no effect.
  entry.installed_at = std::max(now_seconds(), not_before);
  // The whole entry is replaced, so nothing of the old one survives except what was copied above.
  index_.insert_or_assign(std::string(id), std::move(entry));
  return save_index();
}

AppResult<void> PluginRegistry::upsert_index_preserve_enabled(std::string_view id, const types::PluginSource& source,
                                                              std::uint64_t not_before) {
  auto found = index_.find(id);
  const bool exists = found != index_.end();
  // `exists` guards both reads of the old entry. A disabled plugin that is installed again stays
  // disabled. Auto-update is passed as a definite value, so the fallback in
  // upsert_index_with_options does not come into play.
  return upsert_index_with_options(id, source, exists ? found->second.enabled : true,
                                   exists ? found->second.auto_update : true, not_before);
}

}  // namespace postwren::plugin::registry
