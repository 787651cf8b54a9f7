// The front end's files, compiled into the program and served to the main window's
// webview through the asset scheme: "postwren-app://localhost/index.html" is the file
// "/index.html".
//
// Thread rules: the table is built once from constant data and never changes; every
// method is const and may be called from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace postwren::platform::shell {

inline constexpr std::string_view kAssetScheme = "postwren-app";
inline constexpr std::string_view kAssetHost = "localhost";

// The address of an asset page: "index.html" gives "postwren-app://localhost/index.html".
std::string asset_url(std::string_view path);

// One file as the build embeds it: Brotli-compressed, with its size once decompressed.
struct EmbeddedFile {
  std::string_view path;  // absolute: "/index.html", "/assets/app.js"
  std::string_view mime_type;
  std::span<const unsigned char> brotli;
  std::size_t size;
};

// The build's front end: every file, and a SHA-256 source expression
// ("'sha256-{Base64}'") for each script, in the order of the files.
struct EmbeddedAssets {
  std::span<const EmbeddedFile> files;
  std::span<const std::string_view> script_digests;
};

class AssetTable {
 public:
  // An empty table: every lookup finds nothing.
  AssetTable() = default;
  // References the constant data; nothing is copied or decompressed here.
  explicit AssetTable(EmbeddedAssets assets);

  struct Asset {
    std::string bytes;  // decompressed
    std::string_view mime_type;
  };

  // The file at `url_path`, the path of an asset URL as it stands in the URL:
  // percent-escapes are decoded, a query or fragment is ignored, and "/" (or a path
  // ending in "/") means its "index.html". Nothing for an unknown file and for a path
  // that is not absolute, has "." or ".." segments, or holds a NUL, a backslash or an
  // encoded "/" (such paths name no file of the table).
  std::optional<Asset> get(std::string_view url_path) const;

  // Every file's path, in byte order.
  std::vector<std::string_view> paths() const;
  std::span<const std::string_view> script_digests() const { return script_digests_; }

 private:
  std::map<std::string_view, const EmbeddedFile*> files_;
  std::span<const std::string_view> script_digests_;
};

}  // namespace postwren::platform::shell
