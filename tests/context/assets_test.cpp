// The asset table generated from frontend/: every file served decompressed by its
// path, with its MIME type and the scripts' digests, and nothing for paths that name
// no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "context/embedded.hpp"

namespace postwren::context {
namespace {

namespace fs = std::filesystem;
namespace shell = platform::shell;

// The macro comes from the build, and the tests read this directory while they run, so the sources
// must still be there then.
const fs::path kFrontend = POSTWREN_FRONTEND_DIR;

// Binary mode keeps line endings as they are, which the byte comparisons and digests need. A file
// that cannot be opened gives an empty string, not an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The front end's files as the table keys them, in byte order.
std::vector<std::string> source_files() {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(kFrontend)) {
    // The dot test looks at the file's own name, so a plainly named file inside a dot directory is
    // still listed.
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.')) {
      out.push_back("/" + entry.path().lexically_relative(kFrontend).generic_string());
    }
  }
  // Directory iteration has no fixed order, while the tests compare whole lists with the table's.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AssetTableTest, ServesEveryFrontEndFileDecompressedWithItsType) {
  const shell::AssetTable table(frontend_assets());
  const auto files = source_files();
  // With no files the loop below would check nothing and pass.
  ASSERT_FALSE(files.empty());
  const auto keys = table.paths();
  std::vector<std::string> paths(keys.begin(), keys.end());
  EXPECT_EQ(paths, files);

  const std::map<std::string, std::string> types = {
      {".html", "text/html"},    {".js", "text/javascript"},    {".mjs", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".json", "application/json"}, {".txt", "text/plain"},      {".woff2", "font/woff2"}};
  std::size_t compressed = 0, plain = 0;
  for (const auto& file : frontend_assets().files) {
    compressed += file.brotli.size();
    plain += file.size;
  }
  // Compared as totals, because a very small file can grow when compressed.
  EXPECT_LT(compressed, plain);
  for (const auto& path : files) {
    auto asset = table.get(path);
    ASSERT_TRUE(asset) << path;
    // Without substr(1) the path would be absolute and replace kFrontend in the join.
    EXPECT_EQ(asset->bytes, read_file(kFrontend / path.substr(1))) << path;
    // at() throws for an extension missing from the map, so a new kind of file needs an entry
    // there.
    EXPECT_EQ(asset->mime_type, types.at(fs::path(path).extension().string())) << path;
  }
  const auto index = table.get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->bytes.find("<script type=\"module\" src=\"/app.js\">"), std::string::npos);
}

TEST(AssetTableTest, CarriesASha256SourceExpressionForEachScript) {
  const shell::AssetTable table(frontend_assets());
  std::vector<std::string> expected;
  for (const auto& path : source_files()) {
    if (!path.ends_with(".js") && !path.ends_with(".mjs")) continue;
    const std::string digest = base::digest::sha256_raw(read_file(kFrontend / path.substr(1)));
    expected.push_back("'sha256-" + base::base64::encode(digest) + "'");
  }
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> digests(table.script_digests().begin(), table.script_digests().end());
  // Digests are expected in the order of the sorted script paths.
  EXPECT_EQ(digests, expected);
  // A SHA-256 digest is 32 bytes, or 44 base64 characters; with the 7 of "sha256-" and two quotes
  // that makes 53.
  for (const auto& d : digests) EXPECT_EQ(d.size(), 53u) << d;
}

TEST(AssetTableTest, FindsPathsAsAssetUrlsWriteThem) {
  const shell::AssetTable table(frontend_assets());
  const std::string index = read_file(kFrontend / "index.html");
  // The root stands for the index page, a query or fragment is ignored, and %69 and %2E decode to
  // "i" and ".".
  for (std::string path : {"/", "/index.html?v=2", "/index.html#top", "/%69ndex.html", "/index%2Ehtml"}) {
    auto asset = table.get(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->bytes, index) << path;
  }
  EXPECT_EQ(shell::asset_url("index.html"), "postwren-app://localhost/index.html");
  EXPECT_EQ(shell::asset_url("/style.css"), "postwren-app://localhost/style.css");
}

TEST(AssetTableTest, FindsNothingForPathsThatNameNoFile) {
  const shell::AssetTable table(frontend_assets());
  // Lookup is exact and case-sensitive, and dot segments are refused, not resolved. The
  // string_view with length 12 keeps the NUL after the 11 characters of the path.
  const std::string_view bad[] = {
      "",
      "index.html",
      "/nope.html",
      "/INDEX.HTML",
      "/../index.html",
      "/./index.html",
      "/x/../index.html",
      "/%2e%2e/index.html",
      "/x/..%2Findex.html",
      "/x%2findex.html",
      "//index.html",
      "/index.html/",
      "\\index.html",
      "/%5cindex.html",
      "/index.html%00",
      std::string_view("/index.html\0", 12),
      "/%zzindex.html",
      "/index.html%4",
      "/index.html%",
  };
  for (auto path : bad) EXPECT_FALSE(table.get(path)) << path;
  EXPECT_FALSE(shell::AssetTable().get("/index.html"));
}

}  // namespace
}  // namespace postwren::context
