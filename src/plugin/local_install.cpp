// Installing a plugin from a local project folder, and installing a local plugin again.
#include "plugin/installer.hpp"
#include "plugin/metadata.hpp"
#include "plugin/paths.hpp"
#include "plugin/replacement.hpp"

namespace postwren::plugin::install {

namespace fs = std::filesystem;
using types::PluginInfo;

namespace {

// Installs a plugin from a project folder by resolving the folder, parsing its manifest and
// refusing one that overlaps the installed copy. A Replacement then moves the old copy aside,
// takes the copied files in its incoming folder and concludes with the outcome. Reinstalling picks
// the folder from the caller's override or from the path recorded at install time, runs that same
// install, and puts back the disabled state.
constexpr std::string_view kInstalledCopy =
    "local plugin source must be the original project directory, not the installed copy";

// The project is the installed copy, lies inside it, or holds it (a copy into the
// plugins folder would then copy itself without end).
bool overlaps_installed_copy(const fs::path& canonical_source, const fs::path& plugins_dir, const std::string& id) {
  if (same_path(canonical_source, plugins_dir / id)) return true;
  std::error_code ec;
  // The id is appended after resolving, because canonical fails on a missing path and a first
  // install has no target folder yet. With plugins in /data/plugins and id foo, both
  // /data/plugins/foo/dist (inside the target) and /data (holding it) count as overlapping.
  const fs::path canonical_target = fs::canonical(plugins_dir, ec) / id;
  if (ec) return false;
  return paths::is_within(canonical_target, canonical_source) || paths::is_within(canonical_source, canonical_target);
}

}  // namespace

AppResult<PluginInfo> Installer::install_from_local_dir(registry::PluginRegistry& registry,
                                                        const fs::path& local_dir) const {
  std::error_code ec;
  const fs::path source = fs::canonical(local_dir, ec);
  if (ec)
    return std::unexpected(AppError::plugin("invalid local plugin dir " + local_dir.string() + ": " + ec.message()));
  // Parsed before anything is moved, so a folder with a bad manifest fails while the installed
  // version is still in place.
  auto manifest = metadata::parse_manifest(source);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  if (overlaps_installed_copy(source, registry.plugins_dir(), manifest->id)) {
    return std::unexpected(AppError::plugin(std::string(kInstalledCopy)));
  }

  Replacement replacement(registry, manifest->id);
  if (auto aside = replacement.move_old_aside(); !aside)
    return std::unexpected(AppError::plugin(aside.error().message()));
  // The lambda turns a failed copy and a failed completion into one outcome, so both reach
  // conclude. Returning straight from the function here would skip conclude with the old copy
  // already moved aside.
  AppResult<PluginInfo> outcome = [&]() -> AppResult<PluginInfo> {
    if (auto copied = copy_dir_all(source, replacement.incoming()); !copied) {
      return std::unexpected(AppError::plugin("copy plugin failed: " + copied.error().message()));
    }
    return replacement.complete(types::LocalDirSource{paths::display_text(source)});
  }();
  return replacement.conclude(std::move(outcome));
}

AppResult<PluginInfo> Installer::reinit_from_local(registry::PluginRegistry& registry, std::string_view plugin_id,
                                                   const std::optional<fs::path>& local_dir) const {
  auto installed = get_info(registry, plugin_id);
  if (!installed) return installed;
  const bool was_enabled = installed->enabled;

  fs::path source;
  if (local_dir) {
    source = *local_dir;
  } else if (const auto* local = std::get_if<types::LocalDirSource>(&installed->source)) {
    source = local->path;
  } else {
    return std::unexpected(
        AppError::plugin("plugin-reinit-not-local: only localDir plugins can reinit without a directory override"));
  }
  std::error_code ec;
  if (!fs::exists(source, ec))
    return std::unexpected(AppError::plugin("plugin-reinit-source-missing: " + source.string()));
  // A failure to resolve is not reported here, since install_from_local_dir resolves the same path
  // again and returns that error.
  const fs::path canonical = fs::canonical(source, ec);
  if (!ec && same_path(canonical, registry.plugins_dir() / plugin_id)) {
    return std::unexpected(AppError::plugin(
        "plugin-reinit-need-source: indexed path points at the installed copy; choose the original plugin directory "
        "again"));
  }

  auto reinstalled = install_from_local_dir(registry, source);
  if (!reinstalled) return reinstalled;
  if (!was_enabled) {
    if (auto disabled = registry.set_enabled(plugin_id, false); !disabled) return std::unexpected(disabled.error());
  }
  // Read again because the result of the install predates the set_enabled call above; that result
  // serves only when this lookup fails.
  auto current = get_info(registry, plugin_id);
  return current ? current : reinstalled;
}

}  // namespace postwren::plugin::install
