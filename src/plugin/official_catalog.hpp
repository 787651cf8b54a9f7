// The official catalog as the program uses it: fetched from the download host on
// every request, checked entry by entry, its undisplayable icons filled in from the
// built-in copy, and replaced by the built-in copy whenever the remote copy cannot be
// used; and the rule that keeps official tarballs directly under the download prefix.
//
// No state and no locks; the fetch blocks its caller for at most the catalog's time
// limit.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "plugin/catalog.hpp"
#include "plugin/downloads.hpp"

namespace postwren::plugin::catalog {

inline constexpr std::string_view kOfficialManifestFile = "postwren-plugins-latest.json";
// The catalog is some fifteen kilobytes; anything near this cap is not a catalog.
inline constexpr std::size_t kMaxCatalogBytes = 4u << 20;

// The remote copy when it can be fetched, read and validated in full (icons enriched),
// else the built-in copy. The only failure is a built-in copy that does not parse.
AppResult<OfficialPluginsManifest> fetch_official_plugins_manifest(const downloads::DownloadOptions& options);

// One GET of <official prefix>postwren-plugins-latest.json, read as a catalog.
AppResult<OfficialPluginsManifest> fetch_remote_manifest(const downloads::DownloadOptions& options);

// Gives every remote entry whose icon the front end cannot show the built-in icon of
// the first built-in entry with the same id, when that one is displayable.
void enrich_displayable_icons(OfficialPluginsManifest& remote, const OfficialPluginsManifest& embedded);

// The checks of one entry, the first failure in this order: the plugin id rule, the
// version rule, "invalid tarball metadata for plugin {id}" (an empty address or a
// digest that is not 64 bytes long), and the tarball address rule.
AppResult<void> validate(const OfficialPluginCatalogEntry& entry, std::string_view official_prefix);

// An official tarball lies directly under the prefix: "tarball url must start with
// {prefix}", "invalid tarball url path" (only ASCII letters, digits, "-", "_" and
// "."), "invalid tarball url query" (none, or exactly "h=" and 8 to 64 hex digits).
AppResult<void> validate_official_tarball_url(std::string_view url, std::string_view official_prefix);

}  // namespace postwren::plugin::catalog
