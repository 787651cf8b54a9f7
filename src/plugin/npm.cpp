/*
 * Turns a package spec into an unpacked plugin folder in two requests. The spec is first checked
 * and split into a name and a version, which form the address of the registry's version document.
 * That document is fetched under a size cap and parsed, and its "dist" object supplies the tarball
 * address and digests. These go to the tarball downloader, whose result is returned unchanged.
 */
#include "plugin/npm.hpp"

#include <algorithm>

#include "base/json/parse.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "plugin/tarball_download.hpp"

namespace postwren::plugin::npm {

namespace http = platform::http;
namespace json = base::json;

namespace {

constexpr unsigned kRedirects = 3;

// Characters that would end or reshape the request's path: names, versions, tags
// and ranges never hold them.
bool changes_the_request(std::string_view spec) {
  while (!spec.empty()) {
    const auto decoded = base::utf8::decode(spec);
    // Text that is not valid UTF-8 is refused as well, as it cannot be judged character by
    // character.
    if (!decoded) return true;
    const std::uint32_t c = decoded->code_point;
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || base::utf8::is_whitespace(c) || c == '?' || c == '#' || c == '\\' ||
        c == '%') {
      return true;
    }
    spec.remove_prefix(decoded->length);
  }
  return false;
}

AppResult<PackageSpec> split_at(std::string_view spec, std::size_t at) {
  if (at + 1 == spec.size()) return std::unexpected(AppError::plugin("invalid package spec: " + std::string(spec)));
  return PackageSpec{std::string(spec.substr(0, at)), std::string(spec.substr(at + 1))};
}

// The string at dist.<key>, when the document has one.
const json::Node* dist_text(const json::Node& document, std::string_view key) {
  if (document.kind != json::Kind::Object) return nullptr;
  const json::Node* dist = document.find("dist");
  if (!dist || dist->kind != json::Kind::Object) return nullptr;
  const json::Node* value = dist->find(key);
  return value && value->kind == json::Kind::String ? value : nullptr;
}

std::optional<std::string> optional_text(const json::Node* node) {
  return node ? std::optional(node->text) : std::nullopt;
}

}  // namespace

AppResult<PackageSpec> resolve_spec(std::string_view spec) {
  if (spec.empty()) return std::unexpected(AppError::plugin("empty package spec"));
  // Tested before the character check, so a tarball address holding "?" or "%" still gets this
  // more helpful message.
  if (spec.starts_with("https://") || spec.ends_with(".tgz")) {
    return std::unexpected(AppError::plugin(
        "direct tarball install is not supported via npm spec; use official catalog or plugin_install_from_tarball"));
  }
  if (changes_the_request(spec)) return std::unexpected(AppError::plugin("invalid package spec: " + std::string(spec)));
  if (spec.starts_with('@')) {
    // The search starts at 1 to pass over the scope's own "@": "@s/p@beta" splits at index 4 into
    // "@s/p" and "beta".
    const auto at = spec.find('@', 1);
    if (at == std::string_view::npos) return PackageSpec{std::string(spec), "latest"};
    return split_at(spec, at);
  }
  const auto at = spec.rfind('@');
  if (at == std::string_view::npos) return PackageSpec{std::string(spec), "latest"};
  return split_at(spec, at);
}

std::string version_document_url(std::string_view registry_base, const PackageSpec& spec) {
  // A scoped name ("@scope/name") is one path segment.
  const std::string name =
      spec.name.starts_with('@') ? base::url::percent_encode(spec.name, base::url::ByteSet("/")) : spec.name;
  // Nothing is put between base and name, so the base must end with its own slash. The name "@s/p"
  // with version "latest" adds "@s%2Fp/latest".
  return std::string(registry_base) + name + "/" + spec.version;
}

AppResult<std::filesystem::path> download_package(std::string_view spec, const std::filesystem::path& dest,
                                                  const downloads::DownloadOptions& options) {
  auto resolved = resolve_spec(spec);
  if (!resolved) return std::unexpected(std::move(resolved.error()));

  auto client_options = downloads::client_options(options, options.download_time_limit, kRedirects, kMaxDocumentBytes);
  // The body of an error status is not read, so a large or broken error page cannot hide the
  // status behind a read failure.
  client_options.read_body_if = [](const http::ResponseHead& head) { return head.status < 400; };
  auto client = http::Client::create(std::move(client_options));
  if (!client) return std::unexpected(AppError::plugin("npm registry request failed: " + client.error()));
  auto response = client->perform(http::Request{.url = version_document_url(options.registry_base, *resolved)});
  // Must come first: a failure at this stage is returned here, and the next step dereferences the
  // response head carried by any other failure.
  if (!response && response.error().stage() == http::Failure::Stage::Request) {
    return std::unexpected(AppError::plugin("npm registry request failed: " + response.error().message()));
  }
  const http::ResponseHead& head = response ? response->head : *response.error().head();
  if (head.status >= 400) {
    return std::unexpected(AppError::plugin("npm registry request failed: " + downloads::error_status_text(head)));
  }
  if (!response) return std::unexpected(AppError::plugin("read npm response failed: " + response.error().message()));
  // Checked before parsing so that bad bytes are reported as a read failure, not as a JSON error.
  if (!base::utf8::is_valid(response->body)) {
    return std::unexpected(AppError::plugin("read npm response failed: stream did not contain valid UTF-8"));
  }

  auto document = json::parse(response->body);
  if (!document) return std::unexpected(AppError::plugin("parse npm response failed: " + document.error().message()));
  const json::Node* tarball_url = dist_text(*document, "tarball");
  if (!tarball_url) return std::unexpected(AppError::plugin("tarball url not found"));

  tarball::TarballExpectations expected;
  // A digest that is missing or not a string is passed on as absent; only the tarball address is
  // required here.
  expected.registry_integrity = optional_text(dist_text(*document, "integrity"));
  expected.registry_shasum = optional_text(dist_text(*document, "shasum"));
  return tarball::download_and_extract_tarball(tarball_url->text, dest, expected, options);
}

}  // namespace postwren::plugin::npm
