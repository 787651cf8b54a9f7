// Package tarballs for the tests, made with libarchive's writer: well-formed npm-layout
// packages and hostile archives (absolute and climbing names, links, special files,
// odd modes, bombs) that no packer of ours would write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace postwren::test_peers {

struct TarEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo, CharDevice, BlockDevice };
  std::string path;
  Kind kind = Kind::File;
  std::string data;              // a file's content
  std::uint64_t zero_bytes = 0;  // appended to a file's content (bombs)
  mode_t mode = 0644;
  std::string link;  // a link's target
};

// A gzip-compressed pax archive of `entries` in order (the same entries give the same
// bytes); a bare tar without `gzip`.
std::string make_tarball(const std::vector<TarEntry>& entries, bool gzip = true);

// `data` gzip-compressed, as it stands (no archive inside).
std::string gzip(std::string_view data);

// The files of a platform plugin package of that id and version, under "package/":
// package.json, dist/adapter.iife.js (whose text names the id and version) and a README.
std::vector<TarEntry> plugin_package_entries(std::string_view id, std::string_view version);
std::string plugin_package(std::string_view id, std::string_view version);

// The package description those entries hold.
nlohmann::ordered_json plugin_package_json(std::string_view id, std::string_view version);
// The adapter script they hold.
std::string adapter_script(std::string_view id, std::string_view version);

}  // namespace postwren::test_peers
