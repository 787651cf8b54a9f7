// Package-registry installs: splitting specs, the version document's address, and
// downloads through a loopback registry that serves version documents and tarballs.
#include "plugin/npm.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "http_peer_test.hpp"
#include "loopback_downloads.hpp"
#include "tarballs.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::plugin::npm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_peers::Route;

TEST(ResolveSpec, SplitsNamesFromVersionsAndTags) {
  struct Case {
    std::string package;  // as the user names it
    std::string name;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"demo", "demo", "latest"},
      {"demo@1.2.0", "demo", "1.2.0"},
      {"demo@next", "demo", "next"},
      {"demo@^1.2.0", "demo", "^1.2.0"},
      {"a@b@c", "a@b", "c"},
      {"@scope/demo", "@scope/demo", "latest"},
      {"@scope/demo@1.0.0", "@scope/demo", "1.0.0"},
      {"@scope/demo@a@b", "@scope/demo", "a@b"},
      {"@", "@", "latest"},
      {"HTTPS://host/x", "HTTPS://host/x", "latest"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_spec(c.package);
    // A failed case must end the test here, since the next lines dereference the result. The
    // streamed error() is evaluated only on failure, so it does not touch a successful result.
    ASSERT_TRUE(resolved) << c.package << ": " << resolved.error().message();
    EXPECT_EQ(resolved->name, c.name) << c.package;
    EXPECT_EQ(resolved->version, c.version) << c.package;
  }
}

// Refusals come in two kinds: a spec that names a tarball directly gets advice on other ways to
// install, and the remaining malformed ones are echoed back in the message.
TEST(ResolveSpec, RefusesSpecsThatAreNoPackageOrWouldChangeTheRequest) {
  const std::string direct =
      "direct tarball install is not supported via npm spec; use official catalog or plugin_install_from_tarball";
  // A trailing @ leaves an empty version, which is refused rather than read as "latest". Blanks
  // are refused in their ASCII forms and as U+3000, and so is the control character 0x7f. The
  // characters ?, #, backslash and % would start a query, cut the address off or alter its path
  // once the name stands in a URL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty package spec"},
      {"https://host/demo.tgz", direct},
      {"demo.tgz", direct},
      {"demo@", "invalid package spec: demo@"},
      {"@scope/demo@", "invalid package spec: @scope/demo@"},
      {"demo latest", "invalid package spec: demo latest"},
      {"demo\t", "invalid package spec: demo\t"},
      {"demo\n", "invalid package spec: demo\n"},
      {"demo\x7f", "invalid package spec: demo\x7f"},
      {"demo\u3000x", "invalid package spec: demo\u3000x"},
      {"demo?x=1", "invalid package spec: demo?x=1"},
      {"demo#frag", "invalid package spec: demo#frag"},
      {"demo\\..\\x", "invalid package spec: demo\\..\\x"},
      {"%2e%2e/demo", "invalid package spec: %2e%2e/demo"},
  };
  for (const auto& [spec, error] : cases) {
    auto resolved = resolve_spec(spec);
    ASSERT_FALSE(resolved) << spec;
    EXPECT_EQ(resolved.error().message(), "Plugin error: " + error);
  }
}

// The slash of a scope becomes %2F so that the whole name stays one path segment, with the version
// as the next. The @ and the ^ go into the address as they are. The registry base carries its own
// trailing slash.
TEST(VersionDocumentUrl, EncodesOnlyTheSlashOfAScope) {
  EXPECT_EQ(version_document_url("https://r/", {"@scope/demo", "1.0.0"}), "https://r/@scope%2Fdemo/1.0.0");
  EXPECT_EQ(version_document_url("https://r/", {"demo", "^1.2.0"}), "https://r/demo/^1.2.0");
}

class DownloadPackageTest : public test_peers::HttpPeerTest {
 protected:
  // Staging is removed before each download, so several calls in one test do not see each other's
  // files. Removing a folder that does not exist is no error, which covers the first call.
  AppResult<fs::path> download(const test_peers::HttpPeer& peer, const std::string& spec) {
    fs::remove_all(tmp.path() / "staging");
    return download_package(spec, tmp.path() / "staging", test::loopback_downloads(peer));
  }
  // An unexpected success turns into the text "<downloaded>", so a comparison with an expected
  // message fails readably instead of calling error() on a good result.
  static std::string error_of(const AppResult<fs::path>& r) { return r ? "<downloaded>" : r.error().message(); }

  test_support::TempDir tmp;
};

TEST_F(DownloadPackageTest, DownloadsTheTarballTheDocumentNames) {
  const std::string package = test_peers::plugin_package("demo", "1.2.0");
  // The integrity value is the algorithm's name, a dash and the base64 of the raw digest bytes,
  // while shasum further down is the SHA-1 digest in hex. Encoding the hex text here instead would
  // give a value that never matches.
  const std::string integrity = "sha512-" + base::base64::encode(base::digest::sha512_raw(package));
  // The two documents start with empty bodies because their text contains the tarball's address,
  // which peer.url can give only once the peer is running. set_body fills them in before the first
  // download.
  auto& peer = serve({
      {"/registry/@scope%2Fdemo/1.2.0", Route{}},
      {"/registry/demo/latest", Route{}},
      {"/files/demo-1.2.0.tgz", Route{.body = package}},
  });
  const std::string document = R"({"name":"demo","version":"1.2.0","dist":{"tarball":")" +
                               peer.url("/files/demo-1.2.0.tgz") + R"(","integrity":")" + integrity +
                               R"(","shasum":")" + base::digest::to_hex(base::digest::sha1_raw(package)) + R"("}})";
  peer.set_body("/registry/@scope%2Fdemo/1.2.0", document);
  peer.set_body("/registry/demo/latest", document);

  auto root = download(peer, "@scope/demo@1.2.0");
  ASSERT_TRUE(root) << root.error().message();
  // The returned root is the "package" folder inside the staging folder, not the staging folder
  // itself.
  EXPECT_EQ(*root, tmp.path() / "staging" / "package");
  EXPECT_TRUE(fs::exists(*root / "dist" / "adapter.iife.js"));
  EXPECT_TRUE(download(peer, "demo"));
  const auto requests = peer.requests();
  // Two downloads make four requests, a document and then its tarball each time. The document of
  // the second download is therefore at index 2. The count is asserted first because the lines
  // below index into the list.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["path"], "/registry/@scope%2Fdemo/1.2.0");
  EXPECT_EQ(requests[2]["path"], "/registry/demo/latest");
}

// Each package name leads to one kind of failure, and the messages show which stage stopped it:
// the request, reading the text, parsing it, finding the address, or checking the tarball.
TEST_F(DownloadPackageTest, RefusesBadDocumentsAndTarballs) {
  const std::string package = test_peers::plugin_package("demo", "1.2.0");
  auto& peer = serve({
      {"/registry/no-dist/latest", Route{.body = R"({"name":"no-dist"})"}},
      {"/registry/no-tarball/latest", Route{.body = R"({"dist":{"shasum":"x"}})"}},
      {"/registry/number-tarball/latest", Route{.body = R"({"dist":{"tarball":5}})"}},
      {"/registry/array/latest", Route{.body = R"([1,2])"}},
      {"/registry/garbage/latest", Route{.body = "{not json"}},
      {"/registry/latin1/latest", Route{.body = "{\"dist\":\"\xe9\"}"}},
      {"/registry/plain/latest", Route{.body = R"({"dist":{"tarball":"http://127.0.0.1:1/x.tgz"}})"}},
      {"/registry/forged/latest", Route{}},
      {"/registry/broken/latest", Route{.status = 500}},
      {"/files/demo.tgz", Route{.body = package}},
  });
  // Forty zeros have the length of a SHA-1 digest in hex, so the document is well formed and the
  // failure comes only from comparing the digest with the downloaded file.
  peer.set_body("/registry/forged/latest", R"({"dist":{"tarball":")" + peer.url("/files/demo.tgz") + R"(","shasum":")" +
                                               std::string(40, '0') + R"("}})");
  // No route is registered for this name, so the peer's own 404 answer is what gets reported.
  EXPECT_EQ(error_of(download(peer, "missing")),
            "Plugin error: npm registry request failed: HTTP status 404 Not Found");
  EXPECT_EQ(error_of(download(peer, "broken")),
            "Plugin error: npm registry request failed: HTTP status 500 Internal Server Error");
  EXPECT_EQ(error_of(download(peer, "no-dist")), "Plugin error: tarball url not found");
  EXPECT_EQ(error_of(download(peer, "no-tarball")), "Plugin error: tarball url not found");
  EXPECT_EQ(error_of(download(peer, "number-tarball")), "Plugin error: tarball url not found");
  // A top-level array is valid JSON without a "dist" member, so it ends like a document that lacks
  // the address and not as a parse failure.
  EXPECT_EQ(error_of(download(peer, "array")), "Plugin error: tarball url not found");
  EXPECT_EQ(error_of(download(peer, "garbage")),
            "Plugin error: parse npm response failed: key must be a string at line 1 column 2");
  // The lone byte 0xE9 is not valid UTF-8, and the message shows that the text is refused while
  // being read, before the parser sees it.
  EXPECT_EQ(error_of(download(peer, "latin1")),
            "Plugin error: read npm response failed: stream did not contain valid UTF-8");
  EXPECT_EQ(error_of(download(peer, "plain")), "Plugin error: tarball url must use https");
  // Only the beginning is compared, because the rest of the message depends on the digest of the
  // generated package.
  EXPECT_TRUE(error_of(download(peer, "forged")).starts_with("Plugin error: tarball shasum mismatch: expected 000"));
  // As every call clears staging first, this speaks for the last download alone: a tarball with
  // the wrong digest leaves no staging folder behind.
  EXPECT_FALSE(fs::exists(tmp.path() / "staging"));
}

}  // namespace
}  // namespace postwren::plugin::npm
