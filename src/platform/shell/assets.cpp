/*
 * Looks up embedded front-end files by URL path and decompresses them on demand. The constructor
 * indexes the file records by path; `get` has file_key turn the raw URL path into a key, then
 * decodes into a fresh string on each call. The map holds views and pointers into the embedded
 * data, which must outlive the table.
 */
#include "platform/shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/url.hpp"

namespace postwren::platform::shell {

namespace {

// The table's key for a URL path, or nothing when the path cannot name a file.
std::optional<std::string> file_key(std::string_view url_path) {
  // Cut before decoding, so that an escaped "%3F" stays part of the name.
  url_path = url_path.substr(0, url_path.find_first_of("?#"));
  // An encoded separator would let one segment pose as two.
  if (base::ascii::contains_ignoring_case(url_path, "%2f")) return std::nullopt;
  auto path = base::url::percent_decode(url_path);
  if (!path || !path->starts_with('/')) return std::nullopt;
  // The explicit length 2 keeps the NUL in the set; without it the view would end after the
  // backslash.
  if (path->find_first_of(std::string_view("\\\0", 2)) != std::string::npos) return std::nullopt;
  if (path->ends_with('/')) *path += "index.html";
  // "/assets/app.js" gives "assets" (1 to 7), then "app.js" (8 to 14), and start 15 ends the loop.
  for (std::size_t start = 1; start <= path->size();) {
    const auto end = std::min(path->find('/', start), path->size());
    const std::string_view segment(path->data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return path;
}

}  // namespace

std::string asset_url(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  return std::string(kAssetScheme) + "://" + std::string(kAssetHost) + "/" + std::string(path);
}

AssetTable::AssetTable(EmbeddedAssets assets) : script_digests_(assets.script_digests) {
  for (const auto& file : assets.files) files_.emplace(file.path, &file);
}

std::optional<AssetTable::Asset> AssetTable::get(std::string_view url_path) const {
  auto key = file_key(url_path);
  if (!key) return std::nullopt;
  auto it = files_.find(*key);
  if (it == files_.end()) return std::nullopt;
  const EmbeddedFile& file = *it->second;
  Asset asset{std::string(file.size, '\0'), file.mime_type};
  std::size_t decoded = file.size;
  // `decoded` goes in as the buffer's capacity and comes back as the bytes written.
  const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(asset.bytes.data()));
  // The build wrote these bytes; a mismatch is a broken build, not outside input.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
  return asset;
}

std::vector<std::string_view> AssetTable::paths() const {
  std::vector<std::string_view> out;
  for (const auto& [path, file] : files_) out.push_back(path);
  return out;
}

}  // namespace postwren::platform::shell
