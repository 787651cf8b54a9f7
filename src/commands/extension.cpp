#include "commands/extension.hpp"

#include <nlohmann/json.hpp>

#include "postwren/build_settings.hpp"

namespace postwren::base::json {

using commands::extension::ExtensionChannel;
using commands::extension::ExtensionManifest;

Result<ExtensionChannel> Reader<ExtensionChannel>::read(const Node& node) {
  static const auto record = Record<ExtensionChannel>("ExtensionChannel")
                                 .required("zipUrl", &ExtensionChannel::zip_url)
                                 .required("storeUrl", &ExtensionChannel::store_url)
                                 .required("storeId", &ExtensionChannel::store_id);
  return record.read(node);
}

Result<ExtensionManifest> Reader<ExtensionManifest>::read(const Node& node) {
  static const auto record = Record<ExtensionManifest>("ExtensionManifest")
                                 .required("version", &ExtensionManifest::version)
                                 .required("minDesktopVersion", &ExtensionManifest::min_desktop_version)
                                 .required("releaseNotes", &ExtensionManifest::release_notes)
                                 .required("chrome", &ExtensionManifest::chrome)
                                 .required("edge", &ExtensionManifest::edge);
  return record.read(node);
}

Value Writer<ExtensionChannel>::write(const ExtensionChannel& channel) {
  return Value{{"zipUrl", channel.zip_url}, {"storeUrl", channel.store_url}, {"storeId", channel.store_id}};
}

Value Writer<ExtensionManifest>::write(const ExtensionManifest& manifest) {
  return Value{{"version", manifest.version},
               {"minDesktopVersion", manifest.min_desktop_version},
               {"releaseNotes", manifest.release_notes},
               {"chrome", Writer<ExtensionChannel>::write(manifest.chrome)},
               {"edge", Writer<ExtensionChannel>::write(manifest.edge)}};
}

}  // namespace postwren::base::json

namespace postwren::commands::extension {

namespace http = platform::http;

http::Options manifest_http_options() {
  http::Options options;
  options.total_timeout = kManifestTimeLimit;
  options.max_body_bytes = kManifestMaxBytes;
  options.read_body_if = [](const http::ResponseHead& head) { return head.success(); };
  return options;
}

std::expected<ExtensionManifest, std::string> fetch_extension_manifest_from(std::string_view url,
                                                                            const http::Options& options) {
  auto client = http::Client::create(options);
  if (!client) return std::unexpected("failed to build HTTP client: " + client.error());

  auto response = client->perform(http::Request{.url = std::string(url)});
  if (!response && response.error().stage == http::Failure::Stage::Request) {
    return std::unexpected("failed to fetch extension manifest: " + response.error().message);
  }
  const http::ResponseHead& head = response ? response->head : *response.error().head;
  if (!head.success()) return std::unexpected("extension manifest returned HTTP " + head.status_line());
  if (!response) return std::unexpected("failed to parse extension manifest: " + response.error().message);

  auto manifest = base::json::read_text<ExtensionManifest>(response->body);
  if (!manifest) return std::unexpected("failed to parse extension manifest: " + manifest.error().to_string());
  return std::move(*manifest);
}

std::expected<ExtensionManifest, std::string> fetch_extension_manifest() {
  return fetch_extension_manifest_from(build::kExtensionManifestUrl, manifest_http_options());
}

}  // namespace postwren::commands::extension
