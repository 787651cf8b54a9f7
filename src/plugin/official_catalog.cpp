/*
 * A remote catalog becomes usable in three steps: it is downloaded and parsed, each of its entries
 * is checked, and its icons are then improved in place. A failure in the first two steps drops the
 * download as a whole, so remote and built-in entries are never mixed in one result. The entry
 * check ends in the tarball address rule, which measures against the same prefix the catalog
 * itself was downloaded from. The one thing kept between calls is the parsed built-in catalog
 * behind embedded_manifest.
 */
#include "plugin/official_catalog.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "plugin/metadata.hpp"
#include "plugin/version.hpp"

namespace postwren::plugin::catalog {

namespace http = platform::http;

namespace {

bool is_path_character(char c) { return base::ascii::is_alnum(c) || c == '-' || c == '_' || c == '.'; }

// Takes the text after the "?": "h=0123abcd" passes with 8 digits, "h=0123abc" fails with 7, and
// "h=0123abcd&x=1" fails because "&" is no hex digit. A bare "?" leaves an empty text, which fails
// at the prefix.
bool valid_query(std::string_view query) {
  if (!query.starts_with("h=")) return false;
  const std::string_view digits = query.substr(2);
  return digits.size() >= 8 && digits.size() <= 64 &&
         std::all_of(digits.begin(), digits.end(), base::ascii::is_hex_digit);
}

// Why the remote copy cannot be used, or nothing when it can.
AppResult<void> check_remote(const OfficialPluginsManifest& remote, std::string_view official_prefix) {
  if (remote.schema_version == 0) return std::unexpected(AppError::plugin("unsupported catalog schema version 0"));
  // The first bad entry decides for the whole catalog; an empty plugin list passes.
  for (const auto& entry : remote.plugins) {
    if (auto valid = validate(entry, official_prefix); !valid) return valid;
  }
  return {};
}

}  // namespace

AppResult<OfficialPluginsManifest> fetch_remote_manifest(const downloads::DownloadOptions& options) {
  auto client =
      http::Client::create(downloads::client_options(options, options.catalog_time_limit, 10, kMaxCatalogBytes));
  if (!client) return std::unexpected(AppError::plugin(client.error()));
  auto response = client->perform(http::Request{.url = options.official_prefix + std::string(kOfficialManifestFile)});
  if (!response) return std::unexpected(AppError::plugin(response.error().message()));
  // An answer with an error status still counts as a response, so it is turned away here;
  // otherwise its body would reach the JSON parser and the status would be lost behind a syntax
  // error.
  if (!response->head.success()) return std::unexpected(AppError::plugin(downloads::error_status_text(response->head)));
  return parse_manifest_json(response->body, kRemoteManifestLabel);
}

const AppResult<OfficialPluginsManifest>& embedded_manifest() {
  // Parsed on the first call, which the language makes safe between threads, and kept for the life
  // of the program. A parse failure is kept in the same way, and callers may hold on to the
  // reference.
  static const AppResult<OfficialPluginsManifest> parsed =
      parse_manifest_json(kEmbeddedOfficialManifest, kEmbeddedManifestLabel);
  return parsed;
}

AppResult<OfficialPluginsManifest> fetch_official_plugins_manifest(const downloads::DownloadOptions& options) {
  auto remote = fetch_remote_manifest(options);
  // Whatever went wrong with the remote copy, the built-in copy answers in silence.
  if (!remote || !check_remote(*remote, options.official_prefix)) {
    return parse_manifest_json(kEmbeddedOfficialManifest, kEmbeddedManifestLabel);
  }
  // A built-in copy that does not parse costs only the icons here: the remote catalog has passed
  // its checks and is returned all the same.
  if (auto embedded = parse_manifest_json(kEmbeddedOfficialManifest, kEmbeddedManifestLabel)) {
    enrich_displayable_icons(*remote, *embedded);
  }
  return remote;
}

void enrich_displayable_icons(OfficialPluginsManifest& remote, const OfficialPluginsManifest& embedded) {
  for (auto& entry : remote.plugins) {
    // A missing icon is tested as an empty text, so absent and present icons take the same path.
    // An icon that passes is left alone.
    if (metadata::is_displayable_icon_url(entry.icon.value_or(""))) continue;
    auto built_in = std::find_if(embedded.plugins.begin(), embedded.plugins.end(),
                                 [&](const OfficialPluginCatalogEntry& e) { return e.id == entry.id; });
    // The test against the end must come before the entry is read. When the built-in icon is no
    // better, the remote entry keeps what it had rather than losing it.
    if (built_in != embedded.plugins.end() && built_in->icon && metadata::is_displayable_icon_url(*built_in->icon)) {
      entry.icon = built_in->icon;
    }
  }
}

AppResult<void> validate(const OfficialPluginCatalogEntry& entry, std::string_view official_prefix) {
  if (auto id = metadata::validate_plugin_id(entry.id); !id) return id;
  if (auto version = version::validate_plugin_version(entry.version); !version) return version;
  // 64 is the length of a SHA-256 digest in hexadecimal, two digits for each of its 32 bytes. The
  // id has passed its own rule by now, so the message can quote it.
  if (entry.tarball_url.empty() || entry.sha256.size() != 64) {
    return std::unexpected(AppError::plugin("invalid tarball metadata for plugin " + entry.id));
  }
  return validate_official_tarball_url(entry.tarball_url, official_prefix);
}

AppResult<void> validate_official_tarball_url(std::string_view url, std::string_view official_prefix) {
  if (!url.starts_with(official_prefix)) {
    return std::unexpected(AppError::plugin("tarball url must start with " + std::string(official_prefix)));
  }
  // With the prefix "P/", the address "P/demo-1.2.0.tgz?h=0123abcd" splits into the path
  // "demo-1.2.0.tgz" and the query "h=0123abcd". Without a "?", the search gives npos and the path
  // is all of the rest. A second "?" falls into the query and fails there.
  const std::string_view rest = url.substr(official_prefix.size());
  const auto question = rest.find('?');
  const std::string_view path = rest.substr(0, question);
  // Letters, digits, "-", "_" and "." alone already keep out "/", "\", "#", "%" and "://";
  // ".." is the one bad sequence they can still spell.
  if (path.empty() || path.find("..") != std::string_view::npos ||
      !std::all_of(path.begin(), path.end(), is_path_character)) {
    return std::unexpected(AppError::plugin("invalid tarball url path"));
  }
  if (question != std::string_view::npos && !valid_query(rest.substr(question + 1))) {
    return std::unexpected(AppError::plugin("invalid tarball url query"));
  }
  return {};
}

}  // namespace postwren::plugin::catalog
