// Plugin package tarballs unpacked safely into a fresh staging folder, and the package
// inside found.
//
// Unpacking writes every entry itself: only regular files and folders, never a path
// that leaves the staging folder, with bounded size and entry count and permission
// bits that keep the files the owner's own. Everything blocks the calling thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/errors.hpp"
#include "plugin/downloads.hpp"

namespace postwren::plugin::tarball {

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

// extract_tarball, then resolve_package_dir. A failure once `dest` is made removes
// `dest` again (the folder is this call's own); one that made no folder leaves what is
// there alone.
AppResult<std::filesystem::path> extract_package(std::string_view bytes, const std::filesystem::path& dest,
                                                 const downloads::ExtractLimits& limits);

}  // namespace postwren::plugin::tarball
