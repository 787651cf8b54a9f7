/*
 * Downloads the extension manifest and turns it into a record, and writes such records back to
 * JSON. The same forms serve reading and writing, so the key names agree in both directions. The
 * fetch tells three kinds of failure apart by their text: no answer, an HTTP status that is no
 * success, and a body that could not be read or parsed.
 */
#include "commands/extension.hpp"

#include "base/json/form.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::commands::extension {

namespace {

using base::json::Form;

const Form<ExtensionChannel>& channel_form() {
  using C = ExtensionChannel;
  static const Form<C> f = std::move(Form<C>("ExtensionChannel")
                                         .required("zipUrl", &C::zip_url)
                                         .required("storeUrl", &C::store_url)
                                         .required("storeId", &C::store_id));
  return f;
}

// Both browsers' sections are required and share the channel form. Calling `channel_form()` here
// makes sure that form is built before this one uses it.
const Form<ExtensionManifest>& manifest_form() {
  using M = ExtensionManifest;
  constexpr auto required = base::json::Presence::Required;
  static const Form<M> f = std::move(Form<M>("ExtensionManifest")
                                         .required("version", &M::version)
                                         .required("minDesktopVersion", &M::min_desktop_version)
                                         .required("releaseNotes", &M::release_notes)
                                         .nested("chrome", required, &M::chrome, channel_form())
                                         .nested("edge", required, &M::edge, channel_form()));
  return f;
}

}  // namespace

base::json::Value to_value(const ExtensionChannel& channel) { return channel_form().write(channel); }
base::json::Value to_value(const ExtensionManifest& manifest) { return manifest_form().write(manifest); }

}  // namespace postwren::commands::extension

namespace postwren::base::json {

using commands::extension::ExtensionChannel;
using commands::extension::ExtensionManifest;

Result<ExtensionChannel> Reader<ExtensionChannel>::read(const Node& node) {
  return commands::extension::channel_form().read(node);
}

Result<ExtensionManifest> Reader<ExtensionManifest>::read(const Node& node) {
  return commands::extension::manifest_form().read(node);
}

}  // namespace postwren::base::json

namespace postwren::commands::extension {

namespace http = platform::http;

http::Options manifest_http_options() {
  http::Options options;
  options.total_timeout = kManifestTimeLimit;
  options.max_body_bytes = kManifestMaxBytes;
  // The body of an unsuccessful answer is not read, since only its status is reported.
  options.read_body_if = [](const http::ResponseHead& head) { return head.success(); };
  return options;
}

// Takes the address and the limits as arguments, so the same steps can run against another server
// or with other limits.
std::expected<ExtensionManifest, std::string> fetch_extension_manifest_from(std::string_view url,
                                                                            const http::Options& options) {
  auto client = http::Client::create(options);
  if (!client) return std::unexpected("failed to build HTTP client: " + client.error());

  auto response = client->perform(http::Request{.url = std::string(url)});
  // A failure in the request stage is handled first because the code below dereferences the head
  // held by any other failure.
  if (!response && response.error().stage() == http::Failure::Stage::Request) {
    return std::unexpected("failed to fetch extension manifest: " + response.error().message());
  }
  const http::ResponseHead& head = response ? response->head : *response.error().head();
  // The status is judged before the body's failure, so an answer of 404 is reported as that status
  // even if reading it also failed. With a 200 whose body breaks off, the next line reports a
  // parse failure instead.
  if (!head.success()) return std::unexpected("extension manifest returned HTTP " + head.status_line());
  if (!response) return std::unexpected("failed to parse extension manifest: " + response.error().message());

  // Parses through the `Reader<ExtensionManifest>` above, so a manifest lacking a required key,
  // "edge" for instance, fails here and no partly filled record is returned.
  auto manifest = base::json::read_text<ExtensionManifest>(response->body);
  if (!manifest) return std::unexpected("failed to parse extension manifest: " + manifest.error().message());
  return std::move(*manifest);
}

std::expected<ExtensionManifest, std::string> fetch_extension_manifest() {
  return fetch_extension_manifest_from(build::kExtensionManifestUrl, manifest_http_options());
}

}  // namespace postwren::commands::extension
