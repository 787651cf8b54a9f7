// Installing a plugin by its package-registry name: a spec ("name", "name@version",
// "@scope/name@tag") is resolved to a name and a version or tag, the registry's
// document for that version names the tarball and its digests, and the tarball is
// downloaded, checked and unpacked like any other (plugin/tarball_download.hpp).
//
// Blocks the calling thread; keeps no state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/errors.hpp"
#include "plugin/downloads.hpp"

namespace postwren::plugin::npm {

// A version document is a few kilobytes; anything near this cap is not one.
inline constexpr std::size_t kMaxDocumentBytes = 16u << 20;

struct PackageSpec {
  std::string name;
  std::string version;  // a version, a tag or a range; "latest" when the spec has none
};

// Splits a spec. A scoped name ("@scope/name") splits at the first "@" after its first
// character, any other at the last "@". Failures: "empty package spec"; "direct
// tarball install is not supported via npm spec; use official catalog or
// plugin_install_from_tarball" for an https address or a .tgz file; "invalid package
// spec: {spec}" for an empty version or tag, or for a spec holding white space, a
// control character, "?", "#", "\" or "%", which would change the request itself.
AppResult<PackageSpec> resolve_spec(std::string_view spec);

// <registry base><name, with "/" as "%2F" when scoped>/<version>
std::string version_document_url(std::string_view registry_base, const PackageSpec& spec);

// Resolves the spec, reads the version document and downloads its tarball into `dest`
// (checked against the document's "dist.integrity" or "dist.shasum"); returns the
// package root. Failures besides those of resolve_spec and of the download:
// "npm registry request failed: {}" (no response, or a status of 400 or above), "read
// npm response failed: {}", "parse npm response failed: {}", "tarball url not found".
AppResult<std::filesystem::path> download_package(std::string_view spec, const std::filesystem::path& dest,
                                                  const downloads::DownloadOptions& options);

}  // namespace postwren::plugin::npm
