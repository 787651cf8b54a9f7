// Fetching the extension's release manifest from a loopback HTTPS peer, and the
// manifest records read and written on their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/text_writer.hpp"
#include "commands/extension.hpp"
#include "http_peer_test.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::commands::extension {
namespace {

using namespace std::chrono_literals;
using test_peers::Route;
using ::testing::StartsWith;

// A complete channel, with its keys in the order in which the manifest is written back.
constexpr std::string_view kChannel = R"({"zipUrl":"https://z/c.zip","storeUrl":"https://s/c","storeId":"abc"})";

// Both arguments are raw JSON and go in unquoted, so the caller decides the type: the default
// version carries its own quotes, "5" gives a number, and "null" for edge gives a null channel.
std::string manifest_text(std::string_view version = R"("1.4.0")", std::string_view edge = kChannel) {
  return R"({"version":)" + std::string(version) + R"(,"minDesktopVersion":"2.0.0","releaseNotes":"Fixes",)" +
         R"("chrome":)" + std::string(kChannel) + R"(,"edge":)" + std::string(edge) + "}";
}

Route json_route(std::string body) {
  return Route{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// Writes the parsed manifest back as compact JSON, so one comparison covers every field, the key
// order and the absence of extra keys.
std::string written(const ExtensionManifest& manifest) { return *base::json::write_compact(to_value(manifest)); }

// Tests run the fetch against local peers with the command's real options. Only the test authority
// is added, so the size limit and the https rule stay those of the command.
class FetchExtensionManifestTest : public test_peers::HttpPeerTest {
 protected:
  // The command's own options, trusting the test authority.
  static platform::http::Options options() { return trusting(manifest_http_options()); }
};

TEST_F(FetchExtensionManifestTest, ReturnsTheDocumentWithOnlyItsOwnKeys) {
  // The document has an unknown key at the top and another inside chrome, lists edge's keys in
  // reverse order, and has an empty version. None of this is an error: the fetch checks the shape
  // of the document, not the meaning of its values.
  const std::string body =
      R"({"releasedAt":"2026-01-01","version":"","minDesktopVersion":"99.0.0","releaseNotes":"Line 1\nLine 2",)"
      R"("chrome":{"zipUrl":"https://z/c.zip","storeUrl":"https://s/c","storeId":"abc","beta":true},)"
      R"("edge":{"storeId":"e1","storeUrl":"https://s/e","zipUrl":"https://z/e.zip"}})";
  auto& peer = serve({{"/postwren-extension-latest.json", json_route(body)}});

  auto manifest = fetch_extension_manifest_from(peer.url("/postwren-extension-latest.json"), options());
  ASSERT_TRUE(manifest) << manifest.error();
  // Both unknown keys are gone and edge comes out in the fixed order zipUrl, storeUrl, storeId.
  EXPECT_EQ(written(*manifest), R"({"version":"","minDesktopVersion":"99.0.0","releaseNotes":"Line 1\nLine 2",)"
                                R"("chrome":{"zipUrl":"https://z/c.zip","storeUrl":"https://s/c","storeId":"abc"},)"
                                R"("edge":{"zipUrl":"https://z/e.zip","storeUrl":"https://s/e","storeId":"e1"}})");
  // One plain GET, nothing added to it.
  const auto requests = peer.requests();
  // Stops the test unless exactly one request arrived, which also guards the index below.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["body"], "");
}

TEST_F(FetchExtensionManifestTest, RefusesWhatIsNotAManifest) {
  // Only the start of the error is compared, so a case can leave out the part that depends on the
  // exact length of its document, such as the column.
  struct Case {
    std::string name;
    Route route;
    std::string error_start;
  };
  // Columns count from 1. In {"version":5 the digit is the 12th character, and in [true] the word
  // ends at the 5th. An array is read as the fields in order, so its first element is judged as
  // the version and must be a string. The oversized body is a valid manifest followed by spaces,
  // so nothing but its size can make it fail.
  const std::vector<Case> cases = {
      {"edge missing",
       json_route(R"({"version":"1","minDesktopVersion":"1","releaseNotes":"","chrome":)" + std::string(kChannel) +
                  "}"),
       "failed to parse extension manifest: missing field `edge` at line 1 column "},
      {"channel key missing", json_route(manifest_text(R"("1")", R"({"zipUrl":"z","storeUrl":"s"})")),
       "failed to parse extension manifest: missing field `storeId` at line 1 column "},
      {"version as a number", json_route(manifest_text("5")),
       "failed to parse extension manifest: invalid type: integer `5`, expected a string at line 1 column 12"},
      {"null channel", json_route(manifest_text(R"("1")", "null")),
       "failed to parse extension manifest: invalid type: null, expected struct ExtensionChannel at line 1 column "},
      {"not an object", json_route("[true]"),
       "failed to parse extension manifest: invalid type: boolean `true`, expected a string at line 1 column 5"},
      {"a string", json_route(R"("latest")"),
       "failed to parse extension manifest: invalid type: string \"latest\", expected struct ExtensionManifest"},
      {"key in another case",
       json_route(R"({"Version":"1","minDesktopVersion":"1","releaseNotes":"","chrome":)" + std::string(kChannel) +
                  R"(,"edge":)" + std::string(kChannel) + "}"),
       "failed to parse extension manifest: missing field `version` at line 1 column "},
      {"key given twice", json_route(R"({"version":"1","version":"2"})"),
       "failed to parse extension manifest: duplicate field `version` at line 1 column "},
      {"not JSON", Route{.status = 200, .body = "<html>maintenance</html>"},
       "failed to parse extension manifest: expected value at line 1 column 1"},
      {"too large", json_route(manifest_text() + std::string(kManifestMaxBytes, ' ')),
       "failed to parse extension manifest: response body is larger than 1048576 bytes"},
      {"204 with an empty body", Route{.status = 204}, "failed to parse extension manifest: EOF while parsing a value"},
      {"404", Route{.status = 404, .body = "no such file"}, "extension manifest returned HTTP 404 Not Found"},
      // The status decides before a body that would never arrive.
      {"503 stalling in the body", Route{.status = 503, .body = "busy busy", .stall = Route::Stall::InBody},
       "extension manifest returned HTTP 503 Service Unavailable"},
  };
  std::map<std::string, Route> routes;
  // Each case is served under its own index, so one peer answers them all and the loop below finds
  // a case's route by the same number.
  for (std::size_t i = 0; i < cases.size(); ++i) routes["/" + std::to_string(i)] = cases[i].route;
  auto& peer = serve(routes);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto manifest = fetch_extension_manifest_from(peer.url("/" + std::to_string(i)), options());
    // The case name is printed because all the cases share these two checks.
    ASSERT_FALSE(manifest) << cases[i].name;
    EXPECT_THAT(manifest.error(), StartsWith(cases[i].error_start)) << cases[i].name;
  }
}

TEST_F(FetchExtensionManifestTest, TheTimeLimitCoversTheBody) {
  // One route never sends a response head, the other sends the head and then stalls in the body,
  // so the same limit is hit at two different stages.
  auto& peer = serve({{"/silent", Route{.stall = Route::Stall::BeforeHead}},
                      {"/slow", Route{.status = 200, .body = manifest_text(), .stall = Route::Stall::InBody}}});
  auto short_limit = options();
  // One second instead of the command's own limit keeps the test short.
  short_limit.total_timeout = 1s;

  auto slow = fetch_extension_manifest_from(peer.url("/slow"), short_limit);
  ASSERT_FALSE(slow);
  // The stage decides the prefix: once the head has arrived, a timeout counts as a parse failure,
  // and before that, below, as a fetch failure.
  EXPECT_THAT(slow.error(), StartsWith("failed to parse extension manifest: Operation timed out after "));

  auto silent = fetch_extension_manifest_from(peer.url("/silent"), short_limit);
  ASSERT_FALSE(silent);
  EXPECT_THAT(silent.error(), StartsWith("failed to fetch extension manifest: Operation timed out after "));
}

TEST_F(FetchExtensionManifestTest, FailsWithoutATrustedHttpsResponse) {
  // The second argument makes this peer speak plain http. It offers a valid manifest, so following
  // the redirect would succeed if it were allowed.
  auto& plain = serve({{"/m.json", json_route(manifest_text())}}, false);
  auto& secure = serve({{"/m.json", json_route(manifest_text())},
                        {"/moved", Route{.status = 302, .headers = {{"Location", plain.url("/m.json")}}}}});

  auto redirected = fetch_extension_manifest_from(secure.url("/moved"), options());
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error(), "failed to fetch extension manifest: redirect to " + plain.url("/m.json") +
                                    " refused: only https redirects are followed");
  // The redirect is refused before any connection is made, so the plain peer has seen no request.
  EXPECT_TRUE(plain.requests().empty());

  // These are the command's options without the test authority. The address is one that serves a
  // good manifest, so the certificate is the only reason to fail.
  auto untrusted = fetch_extension_manifest_from(secure.url("/m.json"), manifest_http_options());
  ASSERT_FALSE(untrusted);
  EXPECT_THAT(untrusted.error(), StartsWith("failed to fetch extension manifest: SSL certificate problem"));

  auto no_client_options = options();
  // A CA file that cannot be read fails while the client is being set up, which has its own
  // prefix, distinct from fetch and parse errors.
  no_client_options.extra_ca_file = "/nonexistent/ca.pem";
  auto no_client = fetch_extension_manifest_from(secure.url("/m.json"), no_client_options);
  ASSERT_FALSE(no_client);
  EXPECT_EQ(no_client.error(), "failed to build HTTP client: cannot read CA file /nonexistent/ca.pem");
}

// The fixed fetch: an https address ending in the document's name, and 15 seconds for
// the whole request.
TEST(ExtensionManifestFetch, UsesTheBuildAddressAndAFifteenSecondLimit) {
  EXPECT_THAT(std::string(build::kExtensionManifestUrl), StartsWith("https://"));
  EXPECT_TRUE(build::kExtensionManifestUrl.ends_with("/postwren-extension-latest.json"));
  // The same options that the tests above start from, checked here without their changes.
  const auto options = manifest_http_options();
  EXPECT_EQ(options.total_timeout, std::chrono::milliseconds(15000));
  EXPECT_EQ(options.max_body_bytes, kManifestMaxBytes);
  // Without an extra CA file, the command trusts only the default authorities.
  EXPECT_FALSE(options.extra_ca_file);
}

}  // namespace
}  // namespace postwren::commands::extension
