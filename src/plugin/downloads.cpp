/*
 * Builds the download settings from the build's constants and turns them, together with one
 * request's own limits, into options for the HTTP client.
 */
#include "plugin/downloads.hpp"

#include "plugin/catalog.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::plugin::downloads {

DownloadOptions default_download_options() {
  DownloadOptions options;
  options.official_prefix = std::string(catalog::kOfficialDownloadPrefix);
  options.registry_base = std::string(build::kRegistryBase);
  // Keeps the promise that the base ends in a slash: "host/npm" becomes "host/npm/", while
  // "host/npm/" stays as it is.
  if (!options.registry_base.ends_with('/')) options.registry_base += '/';
  return options;
}

platform::http::Options client_options(const DownloadOptions& options, milliseconds time_limit, unsigned max_redirects,
                                       std::size_t max_body_bytes) {
  platform::http::Options client;
  client.total_timeout = time_limit;
  client.connect_timeout = options.connect_time_limit;
  client.max_redirects = max_redirects;
  // Fixed here for every request, since callers have no parameter to relax it.
  client.https_only_redirects = true;
  client.max_body_bytes = max_body_bytes;
  client.extra_ca_file = options.extra_ca_file;
  return client;
}

std::string error_status_text(const platform::http::ResponseHead& head) { return "HTTP status " + head.status_line(); }

}  // namespace postwren::plugin::downloads
