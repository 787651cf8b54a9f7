// The browser extension's release manifest: the small JSON document on the download
// host that names the latest extension version, the oldest desktop version it needs,
// its release notes and, for each browser, the packed extension and its store page.
// The program passes the values on to the front end without interpreting them.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"
#include "platform/http.hpp"

namespace postwren::commands::extension {

struct ExtensionChannel {
  std::string zip_url;
  std::string store_url;
  std::string store_id;
};

struct ExtensionManifest {
  std::string version;
  std::string min_desktop_version;
  std::string release_notes;
  ExtensionChannel chrome;
  ExtensionChannel edge;
};

// Exactly the record's keys, in its order.
base::json::Value to_value(const ExtensionChannel& channel);
base::json::Value to_value(const ExtensionManifest& manifest);

// The whole request, connecting to the last byte of the body.
inline constexpr std::chrono::seconds kManifestTimeLimit{15};
// The document is a few hundred bytes; anything near this cap is not a manifest.
inline constexpr std::size_t kManifestMaxBytes = 1024 * 1024;

// The client options of the fetch: the time limit and the size cap above; the body of
// an error status is not read.
platform::http::Options manifest_http_options();

// Fetches the manifest at `url` and reads it. Fails with
//   "failed to build HTTP client: {}"           the client cannot be made
//   "failed to fetch extension manifest: {}"    no response head arrived
//   "extension manifest returned HTTP {}"       status outside 200-299 ("404 Not Found")
//   "failed to parse extension manifest: {}"    the body is unreadable or not a manifest
std::expected<ExtensionManifest, std::string> fetch_extension_manifest_from(std::string_view url,
                                                                            const platform::http::Options& options);

// The IPC command: the manifest from the address fixed at build time, fetched anew on
// every call.
std::expected<ExtensionManifest, std::string> fetch_extension_manifest();

}  // namespace postwren::commands::extension

namespace postwren::base::json {

// Every key required and of its type (null included as a wrong type), a key given
// twice refused, other keys ignored; errors name "struct ExtensionManifest" and
// "struct ExtensionChannel".
template <>
struct Reader<commands::extension::ExtensionChannel> {
  static Result<commands::extension::ExtensionChannel> read(const Node& node);
};
template <>
struct Reader<commands::extension::ExtensionManifest> {
  static Result<commands::extension::ExtensionManifest> read(const Node& node);
};

}  // namespace postwren::base::json
