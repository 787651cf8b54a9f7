// Plugin package tarballs: downloading one over HTTPS with its address, length and
// digests checked, unpacking it safely into a fresh staging folder, and finding the
// package inside.
//
// Unpacking writes every entry itself: only regular files and folders, never a path
// that leaves the staging folder, with bounded size and entry count and permission
// bits that keep the files the owner's own. A download that fails once it has made
// its staging folder removes that folder again; everything else about the folder is
// the caller's. Everything blocks the calling thread.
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

// Downloads the tarball at `url`, checks it, unpacks it into `dest` (created here, see
// extract_tarball) and returns the package root inside it. Failures, in the order they
// are checked:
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
// then the failures of extract_tarball and resolve_package_dir. Nothing is written to
// disk before every check of the bytes has passed, and `dest` is removed again when
// unpacking or finding the package fails.
AppResult<std::filesystem::path> download_and_extract_tarball(std::string_view url, const std::filesystem::path& dest,
                                                              const TarballExpectations& expected,
                                                              const downloads::DownloadOptions& options);

// Unpacks gzip-compressed tar bytes into `dest`, which is created here with mode 0700
// and must not exist yet (its parents are created when missing). Entries are streamed
// in archive order; failures:
//   the system's text alone                         `dest` or a parent cannot be made
//   "tar entry failed: {}"                          not gzip, not tar, or a broken header
//   "tar entry has unsafe path: {}"                 absolute, or with a ".." component
//   "tar entry contains symlink/hardlink: {}"
//   "tar entry has unsupported type: {}"            a FIFO, a device, a socket
//   "tarball has too many entries (max {})"
//   "tarball exceeds max unpacked size {}"
//   "unpack tar entry failed: {}"
// A file keeps its permission bits without set-id, sticky and group or other write
// bits, and is always readable and writable by its owner (folders also searchable);
// modification times are kept. Entries unpacked before a failure stay.
AppResult<void> extract_tarball(std::string_view bytes, const std::filesystem::path& dest,
                                const downloads::ExtractLimits& limits);

// `dest`/package when that is a folder, else `dest` when it holds a package.json, else
// "tarball does not contain package/ or package.json".
AppResult<std::filesystem::path> resolve_package_dir(const std::filesystem::path& dest);

}  // namespace postwren::plugin::tarball
