// Package tarballs: unpacking well-formed and hostile archives into a staging folder,
// and downloading from a loopback HTTPS host with every check of the address, the
// length and the digests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/fs.hpp"
#include "http_peer_test.hpp"
#include "loopback_downloads.hpp"
#include "plugin/tarball_download.hpp"
#include "plugin/tarball_extract.hpp"
#include "tarballs.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::plugin::tarball {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_peers::Route;
using test_peers::TarEntry;
using Kind = TarEntry::Kind;

// Everything below `root`, relative to it, links not followed.
std::set<std::string> tree(const fs::path& root) {
  // A missing root makes the iterator throw instead of giving an empty set, so callers need the
  // folder to exist. A link appears under its own name, and nothing behind it is listed.
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out.insert(it->path().lexically_relative(root).generic_string());
  }
  return out;
}

mode_t mode_of(const fs::path& path) {
  // Zeroed first, so that when lstat fails the result is mode 0, which none of the expected modes
  // equals. The link itself is examined, not its target.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  // The mask drops the file type but keeps set-id and sticky bits beside the nine permission bits,
  // so a leftover 04000 would show as 04755 and not pass for 0755.
  return st.st_mode & 07777;
}

// An unreadable file gives a marker text, so a comparison fails with a visible value and the test
// goes on to its other checks.
std::string read(const fs::path& path) { return base::fs::read_file(path).value_or("<unreadable>"); }

// Calls the extractor directly, without the download around it. That matters for failures: here a
// refused archive may leave a partly filled staging folder to look at, while the download tests
// expect the folder to be gone.
class ExtractTest : public ::testing::Test {
 protected:
  // The staging folder inside a folder of its own, so that anything written beside it
  // shows.
  fs::path dest() const { return tmp.path() / "staging"; }
  AppResult<void> extract(const std::string& bytes, downloads::ExtractLimits limits = {}) {
    return extract_tarball(bytes, dest(), limits);
  }
  // Lists what lies in the temporary folder but is not staging or below it. The slash in the
  // prefix matters: "staging/a" is skipped, while a sibling such as "staging2" still counts as
  // outside.
  std::set<std::string> outside_staging() const {
    std::set<std::string> out;
    for (const auto& path : tree(tmp.path())) {
      if (path != "staging" && !path.starts_with("staging/")) out.insert(path);
    }
    return out;
  }

  // Every test gets a new fixture object and with it a new folder, so nothing left by one test can
  // satisfy or upset another.
  test_support::TempDir tmp;
};

// One archive carries the whole set of odd modes, so the cleaning of each is checked on entries
// that are otherwise accepted: 04755 becomes 0755, 0666 becomes 0644, 0000 becomes 0600, and the
// folder's 01777 becomes 0755.
TEST_F(ExtractTest, UnpacksAnNpmPackageWithSaneModesAndTimes) {
  auto entries = test_peers::plugin_package_entries("demo", "1.0.0");
  entries.push_back({.path = "package/bin/tool", .data = "#!/bin/sh\n", .mode = 04755});
  entries.push_back({.path = "package/open.txt", .data = "anyone", .mode = 0666});
  entries.push_back({.path = "package/locked.txt", .data = "nobody", .mode = 0000});
  entries.push_back({.path = "package/shared", .kind = Kind::Folder, .mode = 01777});
  // With the "." removed this is the same file as the next entry. A repeated name is no error: the
  // later entry replaces the earlier, so "second" is read back below.
  entries.push_back({.path = "package/./shared/twice.txt", .data = "first"});
  entries.push_back({.path = "package/shared/twice.txt", .data = "second"});
  ASSERT_TRUE(extract(test_peers::make_tarball(entries)));

  // The staging folder gets its mode from the extractor, not from an entry: only the owner may
  // enter it while it is being filled.
  EXPECT_EQ(mode_of(dest()), 0700u);
  EXPECT_EQ(read(dest() / "package" / "dist" / "adapter.iife.js"), test_peers::adapter_script("demo", "1.0.0"));
  // No set-id or sticky bits, nobody else may write, the owner may always read and write.
  EXPECT_EQ(mode_of(dest() / "package" / "bin" / "tool"), 0755u);
  EXPECT_EQ(mode_of(dest() / "package" / "open.txt"), 0644u);
  EXPECT_EQ(mode_of(dest() / "package" / "locked.txt"), 0600u);
  EXPECT_EQ(mode_of(dest() / "package" / "shared"), 0755u);
  EXPECT_EQ(read(dest() / "package" / "shared" / "twice.txt"), "second");
  // The folder is the harder case. Its entry comes before twice.txt, and creating a file in a
  // folder changes the folder's time, so the expected time holds only if it is set once the
  // contents are there.
  for (const char* path : {"package/open.txt", "package/shared"}) {
    struct stat st {};
    ::stat((dest() / path).c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'000) << path;
  }

  // The archive keeps its files under package/, so that subfolder is the root, not the staging
  // folder itself.
  auto root = resolve_package_dir(dest());
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, dest() / "package");
}

TEST_F(ExtractTest, RefusesHostileArchivesWithoutWritingOutsideStaging) {
  // An absolute path, but still inside the temporary folder, so an entry that did escape would be
  // seen by outside_staging() and cleared away with the rest.
  const std::string outside = (tmp.path() / "planted.txt").string();
  // Limits small enough to pass with tiny archives: 1 << 20 is the 1048576 named in the messages,
  // and a fifth entry is one too many.
  const downloads::ExtractLimits small{.max_unpacked_bytes = 1 << 20, .max_entries = 4};
  const auto file = [](std::string path) { return TarEntry{.path = std::move(path), .data = "x"}; };
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    std::string error;
  };
  // Each case breaks one rule, and the message must name the offending entry as the archive spells
  // it. Several put a good entry first, so the refusal has to come in the middle of unpacking. For
  // the size cap, one entry has 1048577 bytes, a single byte too many; the other case has two of
  // 614400, each allowed alone, but 1228800 together, which shows that the total is counted across
  // entries.
  const std::vector<Case> cases = {
      {"absolute name", {file("package/ok.txt"), file(outside)}, "tar entry has unsafe path: " + outside},
      {"climbing name", {file("package/../../planted.txt")}, "tar entry has unsafe path: package/../../planted.txt"},
      {"leading ..", {file("../planted.txt")}, "tar entry has unsafe path: ../planted.txt"},
      {"symbolic link",
       {{.path = "package/link", .kind = Kind::Symlink, .link = outside}},
       "tar entry contains symlink/hardlink: package/link"},
      {"hard link",
       {file("package/a.txt"), {.path = "package/b.txt", .kind = Kind::Hardlink, .link = "package/a.txt"}},
       "tar entry contains symlink/hardlink: package/b.txt"},
      {"FIFO",
       {{.path = "package/adapter.iife.js", .kind = Kind::Fifo}},
       "tar entry has unsupported type: package/adapter.iife.js"},
      {"character device",
       {{.path = "package/null", .kind = Kind::CharDevice}},
       "tar entry has unsupported type: package/null"},
      {"block device",
       {{.path = "package/disk", .kind = Kind::BlockDevice}},
       "tar entry has unsupported type: package/disk"},
      {"one entry past the unpacked cap",
       {{.path = "package/bomb", .zero_bytes = (1 << 20) + 1}},
       "tarball exceeds max unpacked size 1048576"},
      {"entries past the unpacked cap together",
       {{.path = "package/a", .zero_bytes = 600 << 10}, {.path = "package/b", .zero_bytes = 600 << 10}},
       "tarball exceeds max unpacked size 1048576"},
      {"too many entries",
       {file("1"), file("2"), file("3"), file("4"), file("5")},
       "tarball has too many entries (max 4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Extraction refuses a folder that already exists, so without this the second case would fail
    // with "File exists" and not for its own reason.
    fs::remove_all(dest());
    auto extracted = extract(test_peers::make_tarball(c.entries), small);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().message(), "Plugin error: " + c.error);
    // The streamed part is evaluated only when the check fails, and then the set has a first
    // element; dereferencing begin() of an empty set would be undefined.
    EXPECT_TRUE(outside_staging().empty()) << *outside_staging().begin();
    // Ordinary files written before the refusal may remain, but no link, FIFO or device may.
    // symlink_status looks at the entry itself, so a link to a regular file would not pass as one.
    for (const auto& path : tree(dest())) {
      const auto status = fs::symlink_status(dest() / path);
      EXPECT_TRUE(fs::is_regular_file(status) || fs::is_directory(status)) << path;
    }
  }
}

// Separates the layers of the format: the gzip header, the compressed stream and the tar inside it
// each fail with a text of their own.
TEST_F(ExtractTest, RefusesWhatIsNotAGzipTarball) {
  const std::string package = test_peers::plugin_package("demo", "1.0.0");
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // The bare tar is a valid archive with the compression left out, so it must fail at the gzip
  // header just as plain text does. The 600 letters compress correctly and are longer than one
  // 512-byte tar header, so there the tar reader is what refuses them. The last case cuts a good
  // package in half: its header is intact and the input ends too early.
  const std::vector<Case> cases = {
      {"plain text", "hello", "Plugin error: tar entry failed: invalid gzip header"},
      {"a bare tar", test_peers::make_tarball(test_peers::plugin_package_entries("demo", "1.0.0"), false),
       "Plugin error: tar entry failed: invalid gzip header"},
      {"gzip that is no tar", test_peers::gzip(std::string(600, 'z')),
       "Plugin error: tar entry failed: Unrecognized archive format"},
      {"truncated", package.substr(0, package.size() / 2), "Plugin error: tar entry failed: truncated gzip input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest());
    auto extracted = extract(c.bytes);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().message(), c.error);
    EXPECT_TRUE(outside_staging().empty());
  }
}

TEST_F(ExtractTest, NeverReusesAnExistingOrLinkedStagingFolder) {
  const std::string package = test_peers::plugin_package("demo", "1.0.0");
  fs::create_directories(dest());
  // The folder is empty and the package good, so its mere existence is the reason for the refusal.
  auto existing = extract(package);
  ASSERT_FALSE(existing);
  EXPECT_EQ(existing.error().message(), "Plugin error: File exists");
  EXPECT_TRUE(tree(dest()).empty());

  // This removes only an empty folder, which the check above has just established. The name must
  // be free before the link can take it.
  fs::remove(dest());
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", dest());
  // The link leads to an empty, writable folder, so following it would succeed and put the package
  // in "elsewhere".
  EXPECT_FALSE(extract(package));
  EXPECT_TRUE(tree(tmp.path() / "elsewhere").empty());
}

TEST_F(ExtractTest, FindsThePackageRoot) {
  // With package.json at the top and no package/ folder, the staging folder itself is the root.
  ASSERT_TRUE(extract(test_peers::make_tarball({{.path = "package.json", .data = "{}"}})));
  EXPECT_EQ(resolve_package_dir(dest()).value_or("<none>"), dest());

  fs::remove_all(dest());
  // Unpacking accepts any harmless layout; whether it is a package is decided only by
  // resolve_package_dir(), so the two results are checked separately.
  ASSERT_TRUE(extract(test_peers::make_tarball({{.path = "lib/index.js", .data = "x"}})));
  auto neither = resolve_package_dir(dest());
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error().message(), "Plugin error: tarball does not contain package/ or package.json");

  fs::remove_all(dest());
  // An archive without entries unpacks successfully and still creates the staging folder, but has
  // no root to find.
  ASSERT_TRUE(extract(test_peers::make_tarball({})));
  EXPECT_FALSE(resolve_package_dir(dest()));
}

// ---------------------------------------------------------------------------------

class DownloadTest : public test_peers::HttpPeerTest {
 protected:
  // Removes staging before each call, so one test can download several times without meeting "File
  // exists". Tests about a folder that is already there must call download_and_extract_tarball()
  // themselves. Empty expectations ask for no particular size or digest and treat the address as
  // not official; without options, those made for this peer are used.
  AppResult<fs::path> download(const test_peers::HttpPeer& peer, const std::string& path,
                               TarballExpectations expected = {},
                               std::optional<downloads::DownloadOptions> options = {}) {
    fs::remove_all(tmp.path() / "staging");
    return download_and_extract_tarball(peer.url(path), tmp.path() / "staging", expected,
                                        options.value_or(test::loopback_downloads(peer)));
  }

  // Success gives a text that no expected error equals, so an unexpected download fails the
  // comparison and says so, and error() is never called on a result that holds a path.
  static std::string error_of(const AppResult<fs::path>& result) {
    return result ? "<downloaded>" : result.error().message();
  }

  test_support::TempDir tmp;
};

TEST_F(DownloadTest, DownloadsChecksAndUnpacks) {
  const std::string package = test_peers::plugin_package("demo", "1.0.0");
  const std::string sha256 = base::digest::sha256_hex(package);
  auto& peer = serve({{"/demo.tgz", Route{.body = package}}});
  // The expected digest is given in capitals while sha256_hex supplies the reference text, so the
  // comparison must not depend on letter case.
  std::string upper = sha256;
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // The official address carries a query with the first eight hex digits of the package's SHA-256.
  // The peer's route is registered without the query, and size and digest are checked in the same
  // call.
  auto root = download(peer, "/demo.tgz?h=" + sha256.substr(0, 8),
                       {.expected_size = package.size(), .expected_sha256 = upper, .official = true});
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(*root, tmp.path() / "staging" / "package");
  EXPECT_TRUE(fs::exists(*root / "package.json"));
  // One request in total: the file is fetched with a single GET, with no HEAD or second attempt
  // beside it.
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.requests()[0]["method"], "GET");
}

TEST_F(DownloadTest, RefusesAddressesBeforeAnyRequest) {
  auto& peer = serve({{"/demo.tgz", Route{.body = "x"}}});
  // The peer's own origin with a trailing slash, which is what the official addresses are compared
  // with here.
  const auto prefix = peer.url("/");
  struct Case {
    std::string url;
    bool official;
    std::string error;
  };
  // The scheme is compared exactly, so capitals are refused as well. In the third case substr(5)
  // cuts "https" from the prefix and "http" is put before the rest; being official, it gets the
  // message about the prefix and not the one about https. The last two have the right prefix but
  // fail on an extra folder and on an "h" of only two digits.
  const std::vector<Case> cases = {
      {"http://127.0.0.1/demo.tgz", false, "tarball url must use https"},
      {"HTTPS://127.0.0.1/demo.tgz", false, "tarball url must use https"},
      {"http" + prefix.substr(5) + "demo.tgz", true, "tarball url must start with " + prefix},
      {prefix + "sub/demo.tgz", true, "invalid tarball url path"},
      {prefix + "demo.tgz?h=12", true, "invalid tarball url query"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = download_and_extract_tarball(c.url, tmp.path() / "staging", {.official = c.official},
                                               test::loopback_downloads(peer));
    EXPECT_EQ(error_of(result), "Plugin error: " + c.error);
  }
  // The peer would have answered /demo.tgz, so an empty list shows that the refusals come from the
  // address alone.
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_FALSE(fs::exists(tmp.path() / "staging"));
}

TEST_F(DownloadTest, ReportsStatusesAndRedirects) {
  const std::string package = test_peers::plugin_package("demo", "1.0.0");
  // From /hop1 the chain takes four redirects to reach the package: /hop2, /hop3, /moved.tgz,
  // /demo.tgz. From /moved.tgz it takes one. /plain leaves https for http.
  auto& peer = serve({
      {"/demo.tgz", Route{.body = package}},
      {"/moved.tgz", Route{.status = 302, .headers = {{"Location", "/demo.tgz"}}}},
      {"/hop1", Route{.status = 302, .headers = {{"Location", "/hop2"}}}},
      {"/hop2", Route{.status = 302, .headers = {{"Location", "/hop3"}}}},
      {"/hop3", Route{.status = 302, .headers = {{"Location", "/moved.tgz"}}}},
      {"/plain", Route{.status = 302, .headers = {{"Location", "http://127.0.0.1:1/demo.tgz"}}}},
      {"/broken.tgz", Route{.status = 500}},
      {"/unchanged.tgz", Route{.status = 304}},
  });
  // An official address is never redirected.
  EXPECT_EQ(error_of(download(peer, "/moved.tgz", {.official = true})),
            "Plugin error: download tarball returned HTTP 302 Found");
  // The same address as above without the official mark: one redirect within the host is followed.
  EXPECT_TRUE(download(peer, "/moved.tgz"));
  // The chain ends in a good package, so only its length can be the reason for the failure.
  EXPECT_TRUE(error_of(download(peer, "/hop1")).starts_with("Plugin error: download tarball failed: "));
  EXPECT_TRUE(error_of(download(peer, "/plain")).starts_with("Plugin error: download tarball failed: redirect to"));
  // No route has this name, and the peer answers 404. Error statuses are worded as "failed", while
  // a 3xx that is not followed, such as the 302 above or the 304 below, is worded as "returned".
  EXPECT_EQ(error_of(download(peer, "/missing.tgz")),
            "Plugin error: download tarball failed: HTTP status 404 Not Found");
  EXPECT_EQ(error_of(download(peer, "/broken.tgz")),
            "Plugin error: download tarball failed: HTTP status 500 Internal Server Error");
  EXPECT_EQ(error_of(download(peer, "/unchanged.tgz")),
            "Plugin error: download tarball returned HTTP 304 Not Modified");
}

TEST_F(DownloadTest, HoldsTheSizeLimits) {
  // The cap is 33554432 bytes, so one more letter makes the smallest body that is too large.
  const std::string at_cap(kMaxTarballBytes, 'a');
  // Without an announced length the cap can only be held by counting the bytes as they arrive. The
  // announced case is the reverse: its body is one byte, so its refusal must come from the header
  // value 33554433.
  auto& peer = serve({
      {"/at-cap", Route{.body = at_cap, .omit_length = true}},
      {"/past-cap", Route{.body = at_cap + "a", .omit_length = true}},
      {"/announced-past-cap", Route{.headers = {{"Content-Length", "33554433"}}, .body = "a", .omit_length = true}},
      {"/small", Route{.body = "12345"}},
      {"/small-unannounced", Route{.body = "12345", .omit_length = true}},
      {"/odd-length", Route{.headers = {{"Content-Length", "5x"}}, .body = "12345", .omit_length = true}},
      {"/unreadable-past-cap",
       Route{.headers = {{"Content-Length", "abc"}}, .body = at_cap + "a", .omit_length = true}},
  });
  // Exactly the cap passes every download check (the bytes are no gzip data). 32 MiB
  // may take a while on a busy machine.
  auto patient = test::loopback_downloads(peer);
  patient.download_time_limit = 60s;
  EXPECT_EQ(error_of(download(peer, "/at-cap", {}, patient)), "Plugin error: tar entry failed: invalid gzip header");
  EXPECT_EQ(error_of(download(peer, "/past-cap", {}, patient)), "Plugin error: tarball exceeds max size 33554432");
  // An unreadable length must not switch the counting off: the body is still stopped one byte past
  // the cap.
  EXPECT_EQ(error_of(download(peer, "/unreadable-past-cap", {}, patient)),
            "Plugin error: tarball exceeds max size 33554432");
  EXPECT_EQ(error_of(download(peer, "/announced-past-cap")),
            "Plugin error: tarball too large: 33554433 bytes (max 33554432)");
  // The size must match exactly. Here the body is longer than expected, in the next check shorter,
  // with and without an announced length.
  EXPECT_EQ(error_of(download(peer, "/small", {.expected_size = 4})),
            "Plugin error: tarball size mismatch: expected 4, got 5");
  EXPECT_EQ(error_of(download(peer, "/small-unannounced", {.expected_size = 6})),
            "Plugin error: tarball size mismatch: expected 6, got 5");
  // A length that is no number counts as none: the body's own length is compared.
  EXPECT_EQ(error_of(download(peer, "/odd-length", {.expected_size = 4})),
            "Plugin error: tarball size mismatch: expected 4, got 5");
}

TEST_F(DownloadTest, AnUnreadableLengthCountsAsNone) {
  const std::string package = test_peers::plugin_package("demo", "1.0.0");
  // A negative number must not be turned into a huge unsigned one, which would be refused as past
  // the cap. The empty value is a header that is present but says nothing.
  const std::vector<std::string> lengths = {"abc", "-5", ""};
  std::map<std::string, Route> routes;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    // Routes are named by index, since the length texts themselves, one of them empty, would make
    // poor paths.
    routes["/" + std::to_string(i) + ".tgz"] =
        Route{.headers = {{"Content-Length", lengths[i]}}, .body = package, .omit_length = true};
  }
  auto& peer = serve(routes);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    SCOPED_TRACE(lengths[i]);
    // The expected size is the true one, so success shows that the size check used the bytes
    // received.
    auto root = download(peer, "/" + std::to_string(i) + ".tgz", {.expected_size = package.size()});
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_TRUE(fs::exists(*root / "package.json"));
  }
}

TEST_F(DownloadTest, AFailedUnpackingRemovesItsStagingFolder) {
  const std::string planted = (tmp.path() / "planted.txt").string();
  // The first archive is refused at its second entry, after a good one. The second unpacks without
  // error and fails only when its root is looked for. Both ways must clean up.
  auto& peer = serve({
      {"/unsafe.tgz", Route{.body = test_peers::make_tarball(
                                {{.path = "package/ok.txt", .data = "x"}, {.path = planted, .data = "x"}})}},
      {"/no-package.tgz", Route{.body = test_peers::make_tarball({{.path = "lib/index.js", .data = "x"}})}},
      {"/demo.tgz", Route{.body = test_peers::plugin_package("demo", "1.0.0")}},
  });
  EXPECT_EQ(error_of(download(peer, "/unsafe.tgz")), "Plugin error: tar entry has unsafe path: " + planted);
  EXPECT_FALSE(fs::exists(tmp.path() / "staging"));
  EXPECT_EQ(error_of(download(peer, "/no-package.tgz")),
            "Plugin error: tarball does not contain package/ or package.json");
  EXPECT_FALSE(fs::exists(tmp.path() / "staging"));

  // A folder that was there before is not the download's to remove.
  test_support::write_file(tmp.path() / "staging" / "kept.txt", "kept");
  // Called directly, because download() would first delete the folder this check is about.
  auto taken =
      download_and_extract_tarball(peer.url("/demo.tgz"), tmp.path() / "staging", {}, test::loopback_downloads(peer));
  EXPECT_EQ(error_of(taken), "Plugin error: File exists");
  EXPECT_EQ(read(tmp.path() / "staging" / "kept.txt"), "kept");
}

TEST_F(DownloadTest, ChecksTheDigestsBeforeWritingAnything) {
  const std::string package = test_peers::plugin_package("demo", "1.0.0");
  auto& peer = serve({{"/demo.tgz", Route{.body = package}}});
  const std::string sha256 = base::digest::sha256_hex(package);
  // The integrity form is the algorithm name, a dash and the base64 of the raw digest, unlike the
  // SHA-256 and SHA-1 expectations, which are hex text.
  const std::string sha512 = "sha512-" + base::base64::encode(base::digest::sha512_raw(package));
  const std::string sha1 = base::digest::to_hex(base::digest::sha1_raw(package));
  // A well-formed digest of other content, so it fails by comparison and not by its form. Its
  // first seven characters, "sha512-", are used below to build a malformed entry that stands
  // beside a good one.
  const std::string wrong512 = "sha512-" + base::base64::encode(base::digest::sha512_raw("other"));

  // Each of the three expectations is given alone, so each must be enough to refuse the package,
  // and the message shows both the expected and the computed value.
  EXPECT_EQ(error_of(download(peer, "/demo.tgz", {.expected_sha256 = std::string(64, '0')})),
            "Plugin error: tarball sha256 mismatch: expected " + std::string(64, '0') + ", got " + sha256);
  EXPECT_EQ(error_of(download(peer, "/demo.tgz", {.registry_integrity = wrong512})),
            "Plugin error: tarball integrity mismatch: expected " + wrong512 + ", got " + sha512);
  EXPECT_EQ(error_of(download(peer, "/demo.tgz", {.registry_shasum = std::string(40, 'f')})),
            "Plugin error: tarball shasum mismatch: expected " + std::string(40, 'f') + ", got " + sha1);
  EXPECT_FALSE(fs::exists(tmp.path() / "staging"));

  // The strongest known algorithm of the integrity text decides; options after "?" and
  // unknown algorithms are ignored, and then the SHA-1 is not needed.
  EXPECT_TRUE(download(peer, "/demo.tgz",
                       {.registry_integrity = "md5-xyz " + wrong512.substr(0, 7) + "bad?x " + sha512 + "?opt",
                        .registry_shasum = std::string(40, 'f')}));
  // SHA-1 is also accepted in the integrity form when nothing stronger is present.
  EXPECT_TRUE(download(peer, "/demo.tgz",
                       {.registry_integrity = "sha1-" + base::base64::encode(base::digest::sha1_raw(package))}));
  // An integrity text with no known algorithm decides nothing, so the hex SHA-1 is compared in its
  // place.
  EXPECT_TRUE(download(peer, "/demo.tgz", {.registry_integrity = "md5-xyz", .registry_shasum = sha1}));
}

TEST_F(DownloadTest, ChecksEverySha2IntegrityByItsStrongestAlgorithm) {
  const std::string package = test_peers::plugin_package("demo", "1.0.0");
  auto& peer = serve({{"/demo.tgz", Route{.body = package}}});
  // Joins an algorithm name and a raw digest to the integrity form; the raw bytes are needed, as
  // encoding the hex text would give a different value.
  const auto sri = [](std::string_view algorithm, const std::string& raw) {
    return std::string(algorithm) + "-" + base::base64::encode(raw);
  };
  const std::string sha256 = sri("sha256", base::digest::sha256_raw(package));
  const std::string sha384 = sri("sha384", base::digest::sha384_raw(package));
  const std::string sha512 = sri("sha512", base::digest::sha512_raw(package));
  const std::string wrong256 = sri("sha256", base::digest::sha256_raw("other"));
  const std::string wrong384 = sri("sha384", base::digest::sha384_raw("other"));
  struct Case {
    std::string integrity;
    std::string got;  // the computed digest a mismatch names; empty when it matches
  };
  // "AAAA" stands for three bytes, too few for any of these digests, yet it counts as a digest of
  // its algorithm: with sha512-AAAA present, the correct weaker digests no longer help. On a
  // mismatch the computed digest is that of the deciding algorithm, so wrong384 after a good
  // sha256 reports sha384.
  const std::vector<Case> cases = {
      {sha256, ""},
      {sha384, ""},
      {sha512, ""},
      {"sha256-AAAA", sha256},
      {wrong384, sha384},
      // The strongest present decides, whatever the weaker ones say.
      {wrong256 + " " + sha384, ""},
      {sha256 + " " + wrong384, sha384},
      {sha256 + " " + sha384 + " sha512-AAAA", sha512},
      // Of several digests of that algorithm, one matching is enough.
      {wrong384 + " " + sha384, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.integrity);
    // No SHA-1 to fall back on: the integrity alone decides.
    auto root = download(peer, "/demo.tgz", {.registry_integrity = c.integrity});
    if (c.got.empty()) {
      EXPECT_TRUE(root) << error_of(root);
    } else {
      // The message repeats the whole integrity text, including the entries that did not decide.
      EXPECT_EQ(error_of(root), "Plugin error: tarball integrity mismatch: expected " + c.integrity + ", got " + c.got);
      EXPECT_FALSE(fs::exists(tmp.path() / "staging"));
    }
  }
}

TEST_F(DownloadTest, AStalledHostEndsWithinTheTimeLimit) {
  // The two stalls fall in different phases: before the response head the request itself fails,
  // and after it the reading of the body fails, each with its own wording.
  auto& peer = serve({
      {"/silent.tgz", Route{.stall = Route::Stall::BeforeHead}},
      {"/half.tgz", Route{.body = std::string(4096, 'a'), .stall = Route::Stall::InBody}},
  });
  auto options = test::loopback_downloads(peer);
  // No head ever comes from this route, so a short limit cannot change which phase fails and keeps
  // the test quick.
  options.download_time_limit = 300ms;
  EXPECT_TRUE(
      error_of(download(peer, "/silent.tgz", {}, options)).starts_with("Plugin error: download tarball failed: "));
  // Long enough for the head to come first on a busy machine: the limit then ends the body.
  options.download_time_limit = 5s;
  EXPECT_TRUE(error_of(download(peer, "/half.tgz", {}, options)).starts_with("Plugin error: read tarball failed: "));
}

}  // namespace
}  // namespace postwren::plugin::tarball
