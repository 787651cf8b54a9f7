// Plugin package tarballs downloaded over HTTPS with their address, length and digests
// checked, then unpacked into a fresh staging folder (tarball_extract.hpp) with the
// package inside found. Everything blocks the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "plugin/downloads.hpp"

namespace postwren::plugin::tarball {

inline constexpr std::uint64_t kMaxTarballBytes = 33'554'432;

// What a download is checked against.
struct TarballExpectations {
  std::optional<std::uint64_t> expected_size;  // exact length in bytes
  std::optional<std::string> expected_sha256;  // hexadecimal, either case
  bool official = false;                       // the address comes from the official catalog
  // What a package registry published for the tarball: Subresource Integrity
  // ("sha512-<base64>", several separated by blanks) and the hexadecimal SHA-1. The
  // integrity is checked by the strongest algorithm it names of sha512, sha384, sha256
  // and sha1; when it names none of them, the SHA-1 when given.
  std::optional<std::string> registry_integrity;
  std::optional<std::string> registry_shasum;
};

// Downloads the tarball at `url`, checks it, unpacks it into `dest` and returns the
// package root inside it (extract_package). Failures, in the order they are checked:
//   the official address rule (official), or "tarball url must use https"
//   "download tarball failed: {}"                  no response, or a status of 400 or above
//   "download tarball returned HTTP {}"           any other status outside 200-299
//   "tarball size mismatch: expected {}, got {}"   announced length differs
//   "tarball too large: {} bytes (max 33554432)"   announced length
//   "tarball exceeds max size 33554432"            the body itself
//   "read tarball failed: {}"
//   "tarball size mismatch: expected {}, got {}"   real length differs
//   "tarball sha256 mismatch: expected {}, got {}"
//   "tarball integrity mismatch: expected {}, got {}" / "tarball shasum mismatch: expected {}, got {}"
// then the failures of extract_package. Nothing is written to disk before every check
// of the bytes has passed.
AppResult<std::filesystem::path> download_and_extract_tarball(std::string_view url, const std::filesystem::path& dest,
                                                              const TarballExpectations& expected,
                                                              const downloads::DownloadOptions& options);

}  // namespace postwren::plugin::tarball
