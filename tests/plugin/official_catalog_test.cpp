// The official catalog as fetched from a loopback download host: the address rule for
// official tarballs, the entry checks, the silent fall-back to the built-in copy and
// the icons filled in from it.
#include "plugin/official_catalog.hpp"

#include <gtest/gtest.h>

#include "http_peer_test.hpp"
#include "loopback_downloads.hpp"

namespace postwren::plugin::catalog {
namespace {

using namespace std::chrono_literals;
using test_peers::Route;

// The trailing slash belongs to the prefix, so whatever follows it must be the bare file name.
constexpr std::string_view kPrefix = "https://dl.example/";
// Sixty-four hex digits, the length of a SHA-256 digest. Nothing here compares it with a real
// file, so only its form matters.
const std::string kSha = std::string(64, 'a');

// Turns both outcomes into text, which lets one table hold accepted and refused addresses.
std::string url_error(std::string_view url) {
  auto valid = validate_official_tarball_url(url, kPrefix);
  return valid ? "<valid>" : valid.error().message();
}

// After the prefix comes a single file name ending in .tgz, optionally followed by ?h= and hex
// digits in either case. A subfolder, an escape, a fragment, a backslash or an empty name counts
// as a bad path.
TEST(OfficialTarballUrl, LiesDirectlyUnderThePrefix) {
  // The digit counts 8 and 64 pass while 4 and 65 fail, so the upper limit is exactly 64. A bare
  // "?" is a bad query, not a missing one. "..tgz" ends correctly but is refused for its two dots.
  // The prefix is compared byte for byte, so "DL.example" does not match although host names
  // ignore case.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://dl.example/postwren-zhihu-plugin.tgz", "<valid>"},
      {"https://dl.example/a_b-1.2.tgz?h=0123abcd", "<valid>"},
      {"https://dl.example/a.tgz?h=0123ABCD", "<valid>"},
      {"https://dl.example/a.tgz?h=" + std::string(64, 'f'), "<valid>"},
      {"https://dl.example/a.tgz?h=1234", "Plugin error: invalid tarball url query"},
      {"https://dl.example/a.tgz?h=" + std::string(65, 'f'), "Plugin error: invalid tarball url query"},
      {"https://dl.example/a.tgz?", "Plugin error: invalid tarball url query"},
      {"https://dl.example/a.tgz?h=0123abcd&x=1", "Plugin error: invalid tarball url query"},
      {"https://dl.example/a.tgz?h=0123abcg", "Plugin error: invalid tarball url query"},
      {"https://dl.example/sub/a.tgz", "Plugin error: invalid tarball url path"},
      {"https://dl.example/a%20b.tgz", "Plugin error: invalid tarball url path"},
      {"https://dl.example/..tgz", "Plugin error: invalid tarball url path"},
      {"https://dl.example/a.tgz#x", "Plugin error: invalid tarball url path"},
      {"https://dl.example/a\\b.tgz", "Plugin error: invalid tarball url path"},
      {"https://dl.example/?h=0123abcd", "Plugin error: invalid tarball url path"},
      {"http://dl.example/a.tgz", "Plugin error: tarball url must start with https://dl.example/"},
      {"https://DL.example/a.tgz", "Plugin error: tarball url must start with https://dl.example/"},
  };
  for (const auto& [url, error] : cases) EXPECT_EQ(url_error(url), error) << url;
}

// Builds an entry that passes every check, so that a test can break one field and know what caused
// the refusal.
OfficialPluginCatalogEntry entry(std::string id, std::string version = "26.07.2101") {
  OfficialPluginCatalogEntry e;
  e.id = std::move(id);
  // The parameter has been moved from by now, so the remaining fields are built from e.id.
  e.package_name = "@test/" + e.id;
  e.name = e.id;
  e.version = std::move(version);
  e.tarball_url = std::string(kPrefix) + e.id + ".tgz";
  e.sha256 = kSha;
  e.size = 10;
  return e;
}

// The checks run in a fixed order and stop at the first failure: id, version, tarball metadata,
// then the address rule. Only the last one needs the prefix.
TEST(ValidateEntry, ReportsTheFirstBrokenRule) {
  auto error = [](const OfficialPluginCatalogEntry& e) {
    auto valid = validate(e, kPrefix);
    return valid ? "<valid>" : valid.error().message();
  };
  EXPECT_EQ(error(entry("zhihu")), "<valid>");
  // This entry breaks two rules, the blank in the id and the ftp address. Getting the id's message
  // shows that the id is looked at first.
  auto bad_id = entry("zhi hu");
  bad_id.tarball_url = "ftp://x";
  EXPECT_EQ(error(bad_id), "Plugin error: invalid plugin id");
  // Two numeric parts are too few. The default "26.07.2101" passes, so a leading zero in a part is
  // allowed, which strict semantic versioning would refuse.
  EXPECT_EQ(error(entry("zhihu", "1.0")), "Plugin error: invalid plugin version: 1.0");
  auto no_url = entry("zhihu");
  // An empty address is reported as missing metadata and not as a wrong prefix, so this check
  // comes before the address rule.
  no_url.tarball_url.clear();
  EXPECT_EQ(error(no_url), "Plugin error: invalid tarball metadata for plugin zhihu");
  auto short_sha = entry("zhihu");
  // Leaves 63 digits, one short of a digest.
  short_sha.sha256.pop_back();
  EXPECT_EQ(error(short_sha), "Plugin error: invalid tarball metadata for plugin zhihu");
  auto elsewhere = entry("zhihu");
  elsewhere.tarball_url = "https://elsewhere.example/zhihu.tgz";
  EXPECT_EQ(error(elsewhere), "Plugin error: tarball url must start with https://dl.example/");
}

TEST(EnrichIcons, FillsOnlyIconsTheFrontEndCannotShow) {
  auto embedded = parse_manifest_json(kEmbeddedOfficialManifest, kEmbeddedManifestLabel);
  ASSERT_TRUE(embedded);
  // The expected icon is looked up in the built-in catalog instead of being written out, so a
  // changed icon there does not break the test.
  const auto zhihu =
      std::find_if(embedded->plugins.begin(), embedded->plugins.end(), [](const auto& e) { return e.id == "zhihu"; });
  ASSERT_NE(zhihu, embedded->plugins.end());

  OfficialPluginsManifest remote;
  // The three forms that cannot be shown are no icon, an empty one and a relative path. They take
  // indexes 0 to 2 in the manifest.
  for (const auto& icon : std::vector<std::optional<std::string>>{std::nullopt, "", "icons/zhihu.png"}) {
    auto e = entry("zhihu");
    e.icon = icon;
    remote.plugins.push_back(e);
  }
  auto own = entry("zhihu");
  // Surrounding blanks and an upper-case scheme still count as displayable, and the text is kept
  // exactly as given, neither trimmed nor lowered.
  own.icon = "  HTTPS://icons.example/z.png ";
  remote.plugins.push_back(own);
  // With no built-in entry of this id there is nothing to copy, so the relative path stays instead
  // of being cleared.
  auto unknown = entry("not-in-catalog");
  unknown.icon = "icons/x.png";
  remote.plugins.push_back(unknown);

  enrich_displayable_icons(remote, *embedded);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(remote.plugins[i].icon, zhihu->icon) << i;
  EXPECT_EQ(remote.plugins[3].icon, "  HTTPS://icons.example/z.png ");
  EXPECT_EQ(remote.plugins[4].icon, "icons/x.png");
}

class FetchCatalogTest : public test_peers::HttpPeerTest {
 protected:
  // A catalog text whose entries lie under the peer's prefix.
  static std::string catalog(const test_peers::HttpPeer& peer, std::string_view schema,
                             const std::vector<std::pair<std::string, std::string>>& id_and_sha) {
    std::string plugins;
    for (const auto& [id, sha] : id_and_sha) {
      // The comma goes before each entry but the first, so an empty list yields "[]" and stays
      // valid JSON.
      if (!plugins.empty()) plugins += ",";
      plugins += R"({"id":")" + id +
                 R"(","packageName":"p","name":"n","version":"1.0.0","icon":null,)"
                 R"("capabilities":[],"tarballUrl":")" +
                 peer.url("/" + id + ".tgz") + R"(","sha256":")" + sha + R"(","size":1})";
    }
    // The schema argument is a raw piece of JSON with its own trailing comma. Passing "" therefore
    // leaves the field out altogether, which differs from giving it a bad value.
    return R"({)" + std::string(schema) + R"("generatedAt":"g","plugins":[)" + plugins + "]}";
  }

  // Serves the body, fetches once and tells by the number of plugins which copy was used.
  std::size_t fetched_count(test_peers::HttpPeer& peer, const std::string& body) {
    peer.set_body("/postwren-plugins-latest.json", body);
    auto manifest = fetch_official_plugins_manifest(test::loopback_downloads(peer));
    // The zero returned on failure is also the count of a valid empty catalog, so this check is
    // what keeps the two apart. It is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(manifest);
    return manifest ? manifest->plugins.size() : 0;
  }
};

// One failing part discards the remote copy as a whole: nothing is merged, and the caller still
// gets a successful result.
TEST_F(FetchCatalogTest, UsesTheRemoteCopyOnlyWhenItIsValidThroughout) {
  auto& peer = serve({{"/postwren-plugins-latest.json", Route{}}});
  // The number of plugins in the built-in catalog, to be changed together with it. The remote
  // texts below hold at most two, so a count of 23 can only mean the fall-back.
  constexpr std::size_t kBuiltIn = 23;
  EXPECT_EQ(fetched_count(peer, catalog(peer, R"("schemaVersion":2,)", {{"zhihu", kSha}, {"demo", kSha}})), 2u);
  // An empty plugin list is valid and wins over the built-in copy. Falling back on "no plugins"
  // would break this case.
  EXPECT_EQ(fetched_count(peer, catalog(peer, R"("schemaVersion":1,)", {})), 0u);
  EXPECT_EQ(fetched_count(peer, catalog(peer, R"("schemaVersion":0,)", {{"zhihu", kSha}})), kBuiltIn);
  EXPECT_EQ(fetched_count(peer, catalog(peer, "", {{"zhihu", kSha}})), kBuiltIn);
  // The second digest has 63 digits. The good "zhihu" entry beside it is dropped too, otherwise
  // the count would be 1.
  EXPECT_EQ(fetched_count(peer, catalog(peer, R"("schemaVersion":1,)", {{"zhihu", kSha}, {"demo", kSha.substr(1)}})),
            kBuiltIn);
  EXPECT_EQ(fetched_count(peer, "not json"), kBuiltIn);

  peer.set_body("/postwren-plugins-latest.json", catalog(peer, R"("schemaVersion":1,)", {{"zhihu", kSha}}));
  auto remote = fetch_official_plugins_manifest(test::loopback_downloads(peer));
  ASSERT_TRUE(remote);
  // The null icon of a plugin the built-in copy knows is filled in.
  ASSERT_TRUE(remote->plugins[0].icon);
  EXPECT_TRUE(remote->plugins[0].icon->starts_with("https://"));
}

TEST_F(FetchCatalogTest, FallsBackSilentlyWhenTheHostFails) {
  auto& missing = serve({});
  auto fallback = fetch_official_plugins_manifest(test::loopback_downloads(missing));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->plugins.size(), 23u);
  // One request in total: a failed fetch is not tried again before falling back.
  EXPECT_EQ(missing.requests().size(), 1u);
  // This peer accepts the request but sends no response head, so only a time limit can end the
  // wait.
  auto& silent = serve({{"/postwren-plugins-latest.json", Route{.stall = Route::Stall::BeforeHead}}});
  auto options = test::loopback_downloads(silent);
  // A short limit keeps the test quick, and the fall-back after it shows that running out of time
  // is treated like any other failed fetch.
  options.catalog_time_limit = 300ms;
  auto manifest = fetch_official_plugins_manifest(options);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->plugins.size(), 23u);
  // An address under another prefix: the remote copy is refused whole.
  auto& elsewhere = serve({{"/other/postwren-plugins-latest.json", Route{}}});
  auto foreign = test::loopback_downloads(elsewhere);
  // The catalog lies under /other/ but names its tarball as /zhihu.tgz on the same host. The entry
  // is thus outside the prefix although scheme, host and port agree.
  foreign.official_prefix = elsewhere.url("/other/");
  elsewhere.set_body("/other/postwren-plugins-latest.json",
                     catalog(elsewhere, R"("schemaVersion":1,)", {{"zhihu", kSha}}));
  EXPECT_EQ(fetch_official_plugins_manifest(foreign)->plugins.size(), 23u);
}

}  // namespace
}  // namespace postwren::plugin::catalog
