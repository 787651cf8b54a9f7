// Installing plugins from a loopback download host and package registry and from
// local folders: replacement with backup, rollback at every failure point, the
// downgrade block, uninstalling, and the folder helpers the installer uses.
#include "plugin/installer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>
#include <functional>
#include <set>

#include "base/digest.hpp"
#include "base/fs.hpp"
#include "http_peer_test.hpp"
#include "loopback_downloads.hpp"
#include "plugin/replacement.hpp"
#include "plugin_fixture.hpp"
#include "tarballs.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::plugin::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_peers::Route;
using types::PluginInfo;

// A file that cannot be read gives a marker text, so the comparison fails with a readable
// difference instead of stopping on a missing value.
std::string read(const fs::path& path) { return base::fs::read_file(path).value_or("<unreadable>"); }

// A folder that does not exist gives an empty set rather than an exception, so an emptiness check
// also passes when the folder itself is gone.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// Everything below a folder, files with their contents, as one comparable value.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Keys are paths relative to the folder, so trees under different roots can be compared, such as
  // a project and its installed copy. Modes and times are not part of the value, and a link to a
  // folder is noted as a folder without being entered.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const auto relative = e.path().lexically_relative(dir).generic_string();
    out[relative] = e.is_regular_file() ? read(e.path()) : "<dir>";
  }
  return out;
}

// Gives each test its own data folder with a registry opened on it, and a loopback host for
// downloads. The staging folder lies inside the data folder, so the real rename normally works
// without crossing file systems.
class InstallerTest : public test_peers::HttpPeerTest {
 protected:
  InstallerTest() {
    fs::create_directories(temp_dir());
    auto created = registry::PluginRegistry::create_in(data.path());
    EXPECT_TRUE(created);
    // The registry comes from a call that can fail, so it is moved into an optional here instead
    // of being built in the initializer list.
    registry_.emplace(std::move(*created));
  }

  fs::path plugins() const { return data.path() / "plugins"; }
  fs::path temp_dir() const { return data.path() / "tmp"; }
  registry::PluginRegistry& registry() { return *registry_; }

  // A host serving the tarballs by path.
  test_peers::HttpPeer& host(const std::map<std::string, std::string>& tarballs) {
    std::map<std::string, Route> routes;
    for (const auto& [path, bytes] : tarballs) routes[path] = Route{.body = bytes};
    auto& peer = serve(routes);
    // The helpers installer(), install() and official() dereference this pointer, so a test has to
    // call host() before using them. A second call makes them use the newer host.
    peer_ = &peer;
    return peer;
  }

  // Builds a fresh installer on each call. The rename function can be swapped, so a test can make
  // the move from the staging folder fail with a chosen error without touching permissions or
  // mounts.
  Installer installer(RenameFn rename = &::rename) const {
    InstallerOptions options;
    options.downloads = test::loopback_downloads(*peer_);
    options.temp_dir = temp_dir();
    options.rename = rename;
    return Installer(options);
  }

  AppResult<PluginInfo> install(const std::string& path, RenameFn rename = &::rename) {
    return installer(rename).install(registry(), peer_->url(path));
  }

  // Describes a package as the catalog would, with digest and size taken from the given bytes. The
  // host must serve those bytes under the derived path: id "demo" and version "2.0.0" ask for
  // /demo-2.0.0.tgz.
  catalog::OfficialPluginCatalogEntry official(const std::string& id, const std::string& version,
                                               const std::string& bytes) const {
    catalog::OfficialPluginCatalogEntry e;
    e.id = id;
    e.package_name = "@test/" + id;
    e.name = id;
    e.version = version;
    e.tarball_url = peer_->url("/" + id + "-" + version + ".tgz");
    e.sha256 = base::digest::sha256_hex(bytes);
    e.size = bytes.size();
    return e;
  }

  // The raw text is compared rather than the parsed index, so a change in formatting or in an
  // unrelated entry is noticed too.
  std::string index_text() const { return read(plugins() / "plugin-index.json"); }

  // Declared before the registry, and therefore destroyed after it: the folder outlives the
  // registry that works on it.
  test_support::TempDir data;
  std::optional<registry::PluginRegistry> registry_;
  // Does not own the host; it is null until host() is called.
  test_peers::HttpPeer* peer_ = nullptr;
};

TEST_F(InstallerTest, InstallsAnHttpsTarball) {
  host({{"/demo.tgz", test_peers::plugin_package("demo", "1.0.0")}});
  auto info = install("/demo.tgz");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->id, "demo");
  EXPECT_EQ(info->version, "1.0.0");
  // A plain address is recorded with the last field false. The catalog test below expects the
  // digest and true in the same source type.
  EXPECT_EQ(info->source, types::PluginSource(types::TarballSource{peer_->url("/demo.tgz"), "", false}));
  EXPECT_TRUE(info->enabled && info->auto_update);
  EXPECT_GT(info->installed_at, 0u);
  // The main script is copied to the root for the bridge; the package stays whole.
  EXPECT_EQ(read(plugins() / "demo" / "adapter.iife.js"), test_peers::adapter_script("demo", "1.0.0"));
  EXPECT_TRUE(fs::exists(plugins() / "demo" / "README.md"));
  // The exact set of names also shows that no incoming, backup or discard folder is left beside
  // the plugin.
  EXPECT_EQ(names_in(plugins()), (std::set<std::string>{"demo", "plugin-index.json"}));
  EXPECT_TRUE(names_in(temp_dir()).empty());
}

TEST_F(InstallerTest, ReplacingKeepsTheFlagsAndRenewsSourceAndTime) {
  host({{"/v1.tgz", test_peers::plugin_package("demo", "1.0.0")},
        {"/v2.tgz", test_peers::plugin_package("demo", "2.0.0")}});
  ASSERT_TRUE(install("/v1.tgz"));
  ASSERT_TRUE(registry().set_enabled("demo", false));
  ASSERT_TRUE(registry().set_auto_update("demo", false));
  // Set back by hand in memory, because both installations can fall into the same second and a
  // renewed time could not be told from the old one otherwise.
  registry().index().at("demo").installed_at = 1;

  auto info = install("/v2.tgz");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->version, "2.0.0");
  EXPECT_FALSE(info->enabled);
  EXPECT_FALSE(info->auto_update);
  EXPECT_GT(info->installed_at, 1u);
  EXPECT_EQ(std::get<types::TarballSource>(info->source).url, peer_->url("/v2.tgz"));
  EXPECT_EQ(read(plugins() / "demo" / "adapter.iife.js"), test_peers::adapter_script("demo", "2.0.0"));
  // No backup is left behind.
  EXPECT_EQ(names_in(plugins()), (std::set<std::string>{"demo", "plugin-index.json"}));
}

// Takes the place of ::rename. EACCES is an error that copying must not paper over, and its system
// text, "Permission denied", is what the caller expects in the message.
int refuse_rename(const char*, const char*) {
  errno = EACCES;
  return -1;
}

// EXDEV is what the system reports for a rename between two file systems. It is the error that
// makes move_dir copy instead of giving up.
int cross_device_rename(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

TEST_F(InstallerTest, AFailedReplacementLeavesTheOldPluginAndItsIndexEntry) {
  auto broken = test_peers::plugin_package_entries("demo", "2.0.0");
  auto description = test_peers::plugin_package_json("demo", "2.0.0");
  description["main"] = "dist";  // a folder cannot become the adapter script
  // Entry 0 is the package description; the other files of the package stay as they are.
  broken[0].data = description.dump();
  host({{"/v1.tgz", test_peers::plugin_package("demo", "1.0.0")},
        {"/v2.tgz", test_peers::plugin_package("demo", "2.0.0")},
        {"/broken.tgz", test_peers::make_tarball(broken)}});
  ASSERT_TRUE(install("/v1.tgz"));
  ASSERT_TRUE(registry().set_enabled("demo", false));
  // Taken after the plugin was disabled, so each comparison below also proves that a failed
  // replacement keeps the flag.
  const auto folder = snapshot(plugins() / "demo");
  const auto index = index_text();

  // The refused rename is the one that moves the new copy out of staging. Setting the old copy
  // aside does not go through this function, or the message would speak of the backup.
  auto moved = install("/v2.tgz", &refuse_rename);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "Plugin error: move plugin failed: Permission denied");
  EXPECT_EQ(snapshot(plugins() / "demo"), folder);
  EXPECT_EQ(index_text(), index);

  // The adapter script is made in the new copy before it goes into place.
  auto adapter = install("/broken.tgz");
  ASSERT_FALSE(adapter);
  // The number after the dash differs from run to run, so the message is matched as a pattern,
  // with both paths starting inside the incoming folder.
  const std::string incoming = (plugins() / "demo.incoming-").string();
  EXPECT_THAT(adapter.error().message(),
              ::testing::MatchesRegex("Plugin error: failed to copy plugin main entry to adapter.iife.js: " + incoming +
                                      "[0-9]+/dist -> " + incoming + "[0-9]+/adapter.iife.js: .*"));
  EXPECT_EQ(snapshot(plugins() / "demo"), folder);
  EXPECT_EQ(index_text(), index);

  // The index cannot be written: the entry written in memory is taken back as well.
  const auto entry_before = registry().index().at("demo");
  // A folder with something in it takes the index file's name: a file can neither be written there
  // nor renamed onto it. Unlike removed permissions, this also stops a test run as root.
  fs::rename(plugins() / "plugin-index.json", data.path() / "index.saved");
  fs::create_directories(plugins() / "plugin-index.json" / "blocker");
  auto unsaved = install("/v2.tgz");
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(snapshot(plugins() / "demo"), folder);
  EXPECT_EQ(registry().index().at("demo").installed_at, entry_before.installed_at);
  EXPECT_EQ(registry().index().at("demo").source, entry_before.source);
  // The saved file is not put back. The index is written anew from memory, so equal text proves
  // that the whole in-memory state was restored and not just the two fields checked above.
  fs::remove_all(plugins() / "plugin-index.json");
  ASSERT_TRUE(registry().save_index());
  EXPECT_EQ(index_text(), index);

  // Every failure above removed its staging folder, and no backup is left.
  EXPECT_TRUE(names_in(temp_dir()).empty());
  EXPECT_EQ(names_in(plugins()), (std::set<std::string>{"demo", "plugin-index.json"}));
}

TEST_F(InstallerTest, AnOldCopyThatCannotBeMovedAsideStopsTheInstallation) {
  host({{"/v1.tgz", test_peers::plugin_package("demo", "1.0.0")},
        {"/v2.tgz", test_peers::plugin_package("demo", "2.0.0")}});
  ASSERT_TRUE(install("/v1.tgz"));
  const auto folder = snapshot(plugins() / "demo");
  // Backup names of the next seconds are taken by folders that cannot be replaced.
  const auto now = now_seconds();
  // A backup is named after the second it is made in, so five names from now on cover an
  // installation that gets that far within five seconds. The inner folder matters: renaming onto
  // an empty folder would succeed, onto a filled one it fails.
  for (auto s = now; s < now + 5; ++s) {
    fs::create_directories(plugins() / ("demo.backup-" + std::to_string(s)) / "taken");
  }
  auto info = install("/v2.tgz");
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().message().starts_with("Plugin error: backup existing plugin failed: "))
      << info.error().message();
  EXPECT_EQ(snapshot(plugins() / "demo"), folder);
  // Also the staging folder of a download that never reached the move is removed.
  EXPECT_TRUE(names_in(temp_dir()).empty());
}

TEST_F(InstallerTest, EveryFailedDownloadRemovesItsStagingFolder) {
  // An absolute path outside the plugins folder, used as the name of the second tar entry.
  const std::string planted = (data.path() / "planted.txt").string();
  auto without_description = test_peers::plugin_package_entries("demo", "2.0.0");
  // Drops the package description, which is the first entry, and keeps the rest of a normal
  // package.
  without_description.erase(without_description.begin());
  const std::string v1 = test_peers::plugin_package("demo", "1.0.0");
  // The path for "other" serves the demo package on purpose, for the case where the catalog names
  // another id. The two registry answers start empty and are filled in below, as they must contain
  // the host's own address, known only once it runs.
  host({{"/v1.tgz", v1},
        {"/other-1.0.0.tgz", v1},
        {"/unsafe.tgz", test_peers::make_tarball({{.path = "package/a.txt", .data = "x"}, {.path = planted}})},
        {"/no-description.tgz", test_peers::make_tarball(without_description)},
        {"/registry/undescribed/latest", ""},
        {"/registry/unchecked/latest", ""}});
  peer_->set_body("/registry/undescribed/latest",
                  R"({"dist":{"tarball":")" + peer_->url("/no-description.tgz") + R"("}})");
  // Names a sound tarball together with an integrity value that does not fit it, so the failure
  // comes from the check and not from the download.
  peer_->set_body("/registry/unchecked/latest",
                  R"({"dist":{"tarball":")" + peer_->url("/v1.tgz") + R"(","integrity":"sha256-AAAA"}})");
  ASSERT_TRUE(install("/v1.tgz"));
  // Taken with version 1.0.0 installed, so the loop proves that the existing plugin and its index
  // survive each failure.
  const auto before = snapshot(plugins());

  struct Case {
    std::string name;
    // A callable, because the cases enter through different installer methods; nothing runs until
    // the loop calls it.
    std::function<AppResult<PluginInfo>()> install;
    std::string error;  // how the failure's text begins, after "Plugin error: "
  };
  const std::vector<Case> cases = {
      {"unsafe entry", [&] { return install("/unsafe.tgz"); }, "tar entry has unsafe path: " + planted},
      {"no package description", [&] { return install("/no-description.tgz"); }, "read package.json failed: "},
      {"registry package without description", [&] { return installer().install(registry(), "undescribed"); },
       "read package.json failed: "},
      {"registry integrity", [&] { return installer().install(registry(), "unchecked"); },
       "tarball integrity mismatch: "},
      {"catalog id",
       [&] { return installer().install_from_catalog_entry(registry(), official("other", "1.0.0", v1), {}); },
       "plugin id mismatch: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = c.install();
    ASSERT_FALSE(info);
    EXPECT_TRUE(info.error().message().starts_with("Plugin error: " + c.error)) << info.error().message();
    // The streamed name is evaluated only when the check fails, so begin() is not dereferenced on
    // an empty set.
    EXPECT_TRUE(names_in(temp_dir()).empty()) << *names_in(temp_dir()).begin();
    EXPECT_EQ(snapshot(plugins()), before);
  }
}

TEST_F(InstallerTest, MovesAcrossFileSystemsByCopying) {
  host({{"/demo.tgz", test_peers::plugin_package("demo", "1.0.0")}});
  // The faked error comes from the move out of staging. Success shows that the copy took its
  // place, and the empty staging folder that the source was removed afterwards.
  auto copied = install("/demo.tgz", &cross_device_rename);
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(read(plugins() / "demo" / "dist" / "adapter.iife.js"), test_peers::adapter_script("demo", "1.0.0"));
  EXPECT_TRUE(names_in(temp_dir()).empty());
}

TEST_F(InstallerTest, MovesFromATemporaryFolderOnAnotherFileSystem) {
  // /dev/shm is a tmpfs on most Linux machines.
  struct stat shm {
  }, here{};
  // Equal device numbers mean one file system, where the real rename would succeed and the copy
  // would not be tried.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(data.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system here; the copy is covered by MovesAcrossFileSystemsByCopying";
  }
  // A writable array, because mkdtemp replaces the six X characters in place; the path is
  // therefore taken from it after the call.
  char pattern[] = "/dev/shm/postwren-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path shm_temp = pattern;
  host({{"/demo.tgz", test_peers::plugin_package("demo", "1.0.0")}});
  // Takes the fixture's options and changes just the staging folder. The rename stays the real
  // one, so here the cross-device error comes from the kernel.
  auto options = installer().options();
  options.temp_dir = shm_temp;
  auto info = Installer(options).install(registry(), peer_->url("/demo.tgz"));
  // Expectations rather than assertions from here on: an early return would skip the removal of
  // the folder at the end.
  EXPECT_TRUE(info) << (info ? "" : info.error().message());
  EXPECT_TRUE(fs::exists(plugins() / "demo" / "adapter.iife.js"));
  EXPECT_TRUE(names_in(shm_temp).empty());
  // This folder lies outside the fixture's temporary folder, so nothing else would remove it.
  fs::remove_all(shm_temp);
}

TEST_F(InstallerTest, InstallsFromTheCatalogWithTheDowngradeBlock) {
  const std::string v1 = test_peers::plugin_package("demo", "1.0.0");
  const std::string v2 = test_peers::plugin_package("demo", "2.0.0");
  // The last path serves the demo package under another plugin's name, for the mismatch further
  // down.
  host({{"/demo-1.0.0.tgz", v1}, {"/demo-2.0.0.tgz", v2}, {"/other-1.0.0.tgz", v1}});

  // The last argument sets the automatic update flag; nullopt, used below, passes no choice.
  auto info = installer().install_from_catalog_entry(registry(), official("demo", "2.0.0", v2), false);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_FALSE(info->auto_update);
  EXPECT_EQ(info->source, types::PluginSource(
                              types::TarballSource{peer_->url("/demo-2.0.0.tgz"), base::digest::sha256_hex(v2), true}));
  // The baseline for the later counts. Compared after both the refused downgrade and the repeated
  // version, it shows that neither of them contacted the host.
  const auto requests = peer_->requests().size();

  auto downgrade = installer().install_from_catalog_entry(registry(), official("demo", "1.0.0", v1), std::nullopt);
  ASSERT_FALSE(downgrade);
  EXPECT_EQ(downgrade.error().message(), "Plugin error: plugin-downgrade-blocked: installed 2.0.0 > catalog 1.0.0");

  // The same version text downloads nothing; only the flag changes.
  auto same = installer().install_from_catalog_entry(registry(), official("demo", "2.0.0", v2), true);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->auto_update);
  EXPECT_EQ(same->installed_at, info->installed_at);
  EXPECT_EQ(peer_->requests().size(), requests);

  // A package that is not the plugin the catalog names is refused before the plugins
  // folder is touched.
  auto mismatch = installer().install_from_catalog_entry(registry(), official("other", "1.0.0", v1), std::nullopt);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "Plugin error: plugin id mismatch: catalog expects other, package has demo");
  EXPECT_EQ(names_in(plugins()), (std::set<std::string>{"demo", "plugin-index.json"}));
  EXPECT_EQ(read(plugins() / "demo" / "adapter.iife.js"), test_peers::adapter_script("demo", "2.0.0"));
  // Exactly one more request: the id can be compared only after the package has been downloaded
  // and opened.
  EXPECT_EQ(peer_->requests().size(), requests + 1);

  // Two number groups, where the versions accepted above have three. The entry is refused for its
  // form although 2.0.0 is installed and the package bytes are valid.
  auto invalid = official("demo", "2.1", v2);
  EXPECT_EQ(installer().install_from_catalog_entry(registry(), invalid, std::nullopt).error().message(),
            "Plugin error: invalid plugin version: 2.1");
}

TEST_F(InstallerTest, InstallsByRegistrySpec) {
  const std::string package = test_peers::plugin_package("demo", "1.2.0");
  // The slash inside a scoped name is sent as %2F, so "@scope/demo" stays a single path segment.
  // The answer's body is set afterwards, when the address of the host is known.
  host({{"/registry/@scope%2Fdemo/latest", ""}, {"/files/demo.tgz", package}});
  peer_->set_body("/registry/@scope%2Fdemo/latest",
                  R"({"dist":{"tarball":")" + peer_->url("/files/demo.tgz") + R"("}})");
  auto info = installer().install(registry(), "@scope/demo");
  ASSERT_TRUE(info) << info.error().message();
  // The source keeps the spec as typed, not the tarball address it led to, while the package name
  // below comes from the package's own description.
  EXPECT_EQ(info->source, types::PluginSource(types::NpmSource{"@scope/demo"}));
  EXPECT_EQ(info->package_name, "@test/postwren-demo-plugin");

  // Only a lower-case "https://" is an address; anything else goes to the registry.
  auto upper = installer().install(registry(), "HTTPS://x");
  ASSERT_FALSE(upper);
  EXPECT_EQ(upper.error().message(), "Plugin error: npm registry request failed: HTTP status 404 Not Found");
  // The slashes of a name without a scope are passed on as they are, so the whole text appears
  // between /registry/ and /latest.
  EXPECT_EQ(peer_->requests().back()["path"], "/registry/HTTPS://x/latest");
  // The prefix alone decides: this text counts as an address although no host follows, and fails
  // as a download instead of reaching the registry.
  auto bare = installer().install(registry(), "https://");
  ASSERT_FALSE(bare);
  EXPECT_TRUE(bare.error().message().starts_with("Plugin error: download tarball failed: "));
}

TEST_F(InstallerTest, UninstallsAndLooksUp) {
  host({{"/demo.tgz", test_peers::plugin_package("demo", "1.0.0")}});
  ASSERT_TRUE(install("/demo.tgz"));
  // A copy under another folder name declares the same id; the plugin is the one in its
  // own folder.
  test::write_plugin(plugins(), "demo-copy", test::package_json("demo"));
  // Two folders now declare the id "demo"; the versions differ, so the result tells which one was
  // chosen.
  auto info = Installer::get_info(registry(), "demo");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "1.0.0");

  ASSERT_TRUE(Installer::uninstall(registry(), "demo"));
  EXPECT_FALSE(fs::exists(plugins() / "demo"));
  EXPECT_EQ(registry().index().count("demo"), 0u);
  EXPECT_EQ(index_text(), "{}");
  // Without a folder of its own name, the id is found through the description in another folder.
  // Uninstalling removed just the folder named after the id.
  EXPECT_EQ(Installer::get_info(registry(), "demo")->version, "1.0.0");  // the copy is all that is left

  // With the index file gone, uninstalling an unknown plugin still succeeds and writes an empty
  // index.
  fs::remove(plugins() / "plugin-index.json");
  EXPECT_TRUE(Installer::uninstall(registry(), "never-installed"));
  EXPECT_EQ(index_text(), "{}");
  // The id becomes part of a path below the plugins folder, so one that would lead out of it is
  // refused before anything is removed.
  EXPECT_EQ(Installer::uninstall(registry(), "../x").error().message(), "Plugin error: invalid plugin id");
  EXPECT_EQ(Installer::get_info(registry(), "nope").error().message(), "Plugin error: plugin not found: nope");
}

// ---------------------------------------------------------------------------------
// What interrupted replacements leave, repaired at the next start

class RepairTest : public InstallerTest {
 protected:
  // A folder in the plugins folder, named as the replacement named it, holding a file
  // "marker" to tell the copies apart; a partial copy lacks its package description.
  struct Folder {
    std::string name;
    std::string marker;
    // When false, the folder gets the marker file alone, like a copy that was cut off early.
    bool whole = true;
  };

  // Each whole copy declares the id "demo", whatever its folder is called, so the folder name is
  // the only sign of the role it had.
  void write(const Folder& folder) {
    if (folder.whole) test::write_plugin(plugins(), folder.name, test::package_json("demo"));
    test::write_file(plugins() / folder.name / "marker", folder.marker);
  }
};

// The index entry names the copy that was installed last (a local folder named after
// its marker); after the repair, the copy in place is the one the index names.
TEST_F(RepairTest, FinishesOrUndoesByTheFolderNamesAndTheIndexEntry) {
  struct Entry {
    // Compared with the number in a backup's name to tell whether the replacement that made the
    // backup was finished.
    std::uint64_t installed_at;
    std::string names;  // the marker of the copy the entry was written for
  };
  struct Case {
    std::string name;
    std::vector<Folder> folders;
    std::optional<Entry> entry;       // demo's index entry; none: no entry
    std::optional<std::string> kept;  // the copy at <plugins>/demo afterwards; none: no folder
  };
  // A backup numbered above the entry's time belongs to an unfinished replacement and is restored:
  // 100 against 50 brings back the old copy. An entry as late as the backup or later, 100 or 101
  // against 100, means the new copy was indexed and stays. Among several unfinished backups the
  // earliest counts, so with an entry of 50, backup 100 wins over 101. With an entry of 100,
  // backup 90 is finished and 120 is not. Without an entry the backup is restored. A discard
  // folder is deleted even with a number above the entry's, as 200 against 150 shows.
  const std::vector<Case> cases = {
      {"killed while the new copy went in",
       {{"demo.incoming-100", "new", false}, {"demo.backup-100", "old"}},
       Entry{50, "old"},
       "old"},
      {"killed while a former version copied in place",
       {{"demo", "new", false}, {"demo.backup-100", "old"}},
       Entry{50, "old"},
       "old"},
      {"killed once the old copy was aside", {{"demo.backup-100", "old"}}, Entry{50, "old"}, "old"},
      {"killed before the first index entry", {{"demo", "new"}, {"demo.backup-100", "old"}}, std::nullopt, "old"},
      {"killed after indexing, before discarding",
       {{"demo", "new"}, {"demo.backup-100", "old"}},
       Entry{101, "new"},
       "new"},
      {"killed after indexing in the backup's second",
       {{"demo", "new"}, {"demo.backup-100", "old"}},
       Entry{100, "new"},
       "new"},
      {"killed while the old copy was deleted",
       {{"demo", "new"}, {"demo.discard-200", "old", false}},
       Entry{150, "new"},
       "new"},
      {"killed in repeated replacements",
       {{"demo", "newest", false}, {"demo.backup-100", "old"}, {"demo.backup-101", "new", false}},
       Entry{50, "old"},
       "old"},
      {"a finished replacement's backup beside an interrupted one",
       {{"demo.incoming-130", "new", false}, {"demo.backup-90", "oldest"}, {"demo.backup-120", "old"}},
       Entry{100, "old"},
       "old"},
      {"a finished replacement's backup alone",
       {{"demo", "new"}, {"demo.backup-90", "old", false}},
       Entry{100, "new"},
       "new"},
      {"a first installation killed while its copy went in",
       {{"demo.incoming-100", "new", false}},
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the folders and the index in memory are both cleared before
    // each.
    for (const auto& name : names_in(plugins())) fs::remove_all(plugins() / name);
    registry().index().clear();
    for (const Folder& folder : c.folders) write(folder);
    if (c.entry) {
      // Creates the entry in memory only; no index file is written for these cases.
      auto& entry = registry().index()["demo"];
      entry.installed_at = c.entry->installed_at;
      // The index holds sources in their stored JSON form, hence the conversion. The path ends in
      // the marker of the copy the entry describes.
      entry.source = types::to_stored_value(types::LocalDirSource{"/projects/" + c.entry->names});
    }

    repair_interrupted_replacements(registry());
    if (!c.kept) {
      EXPECT_TRUE(names_in(plugins()).empty());
      continue;
    }
    // The exact set also shows that the repair leaves no backup, incoming or discard folder
    // behind, and that it writes no index file here.
    EXPECT_EQ(names_in(plugins()), std::set<std::string>{"demo"});
    EXPECT_EQ(read(plugins() / "demo" / "marker"), *c.kept);
    if (c.entry) {
      // Checks the table itself: a case must not expect a copy other than the one its entry
      // describes.
      EXPECT_EQ(c.entry->names, *c.kept);
    }
  }
}

// An installation stopped after each of its steps, as a crash would stop it: what the
// next start makes of the folders and the saved index is either the old plugin with
// its entry or the new one with its entry, also when everything happens within the
// second the old copy was installed in.
TEST_F(RepairTest, AnInstallationCutOffAtAnyStepIsRepairedToMatchItsIndex) {
  const fs::path project = data.path() / "project";
  test::write_plugin(project.parent_path(), project.filename().string(), test::package_json("demo"));
  fs::remove(project / "adapter.iife.js");  // made by the installation
  test::write_file(project / "marker", "new");
  // Many small files, so the full copy consists of many steps and a partial one is clearly
  // different from it.
  for (int i = 0; i < 20; ++i) test::write_file(project / "assets" / (std::to_string(i) + ".txt"), "asset");
  // Taken before the installation, so it lacks the root script that is added to the expected
  // folder further down.
  const auto new_copy = snapshot(project);
  const types::PluginSource new_source = types::LocalDirSource{project.string()};

  // What a start finds after a crash at this moment: the repaired plugin and entry.
  struct Found {
    std::optional<std::map<std::string, std::string>> folder;
    std::optional<base::json::Value> source;
  };
  // Copies the plugins folder and opens a second registry on the copy. That registry knows just
  // what was saved to disk, as after a real crash, while the replacement under test goes on
  // undisturbed in the original folder.
  const auto after_crash = [&](int n) {
    const fs::path copy = data.path() / ("crash-" + std::to_string(n));
    fs::create_directories(copy);
    fs::copy(plugins(), copy / "plugins", fs::copy_options::recursive);
    auto reopened = registry::PluginRegistry::create_in(copy);
    EXPECT_TRUE(reopened);
    repair_interrupted_replacements(*reopened);
    Found found;
    if (fs::exists(copy / "plugins" / "demo")) found.folder = snapshot(copy / "plugins" / "demo");
    if (auto entry = reopened->index().find("demo"); entry != reopened->index().end()) {
      found.source = entry->second.source;
    }
    // Whatever the moment of the crash, the repair may leave the plugin and the index file and
    // nothing else.
    for (const auto& name : names_in(copy / "plugins")) {
      EXPECT_TRUE(name == "demo" || name == registry::kIndexFileName) << name << " is left";
    }
    return found;
  };

  // Counts on through both passes, so that each crash copy gets a folder of its own: four per
  // pass, 0 to 7 in all.
  int step = 0;
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "a first installation" : "a replacement");
    for (const auto& name : names_in(plugins())) fs::remove_all(plugins() / name);
    registry().index().clear();
    // Both stay empty in the first pass, where the state before the installation is no folder and
    // no entry.
    std::optional<std::map<std::string, std::string>> old_copy;
    std::optional<base::json::Value> old_source;
    if (!first) {
      write({"demo", "old"});
      old_copy = snapshot(plugins() / "demo");
      // Installed within this very second.
      ASSERT_TRUE(registry().upsert_index_preserve_enabled("demo", types::LocalDirSource{"/projects/old"}));
      // The stored entry has the time of this second, and so may the backup made next. Since a tie
      // can mean a finished replacement, this pass checks that the old copy still comes back when
      // the new one was not indexed.
      old_source = registry().index().at("demo").source;
    }
    const auto expect_old = [&] {
      const Found found = after_crash(step++);
      EXPECT_EQ(found.folder, old_copy);
      EXPECT_EQ(found.source, old_source);
    };

    // Drives the replacement by hand: set the old copy aside, fill the incoming folder, complete,
    // then conclude. A crash is tried after each step up to complete().
    Replacement replacement(registry(), "demo");
    ASSERT_TRUE(replacement.move_old_aside());
    expect_old();
    fs::create_directories(replacement.incoming());
    // A copy cut off after its first file. It has a valid package description, so the repair must
    // not take that alone as a sign of a whole copy.
    fs::copy(project / "package.json", replacement.incoming() / "package.json");
    expect_old();
    // Clears the partial copy, so that the full one starts from nothing.
    fs::remove_all(replacement.incoming());
    ASSERT_TRUE(copy_dir_all(project, replacement.incoming()));
    // The incoming folder is whole now, yet nothing in the index speaks for it, so the old state
    // still has to win.
    expect_old();
    auto completed = replacement.complete(new_source);
    ASSERT_TRUE(completed) << completed.error().message();
    auto new_folder = new_copy;
    // Completing adds the root script, a copy of the one under dist; the rest must equal the
    // project.
    new_folder["adapter.iife.js"] = new_copy.at("dist/adapter.iife.js");
    // From here on the new copy counts: the entry was saved by complete(), even though conclude()
    // has not yet run to tidy up.
    const Found indexed = after_crash(step++);
    EXPECT_EQ(indexed.folder, new_folder);
    EXPECT_EQ(indexed.source, types::to_stored_value(new_source));
    // Takes over the result of complete() and hands it on; after it the plugins folder holds the
    // plugin and the index alone.
    ASSERT_TRUE(replacement.conclude(std::move(completed)));
    EXPECT_EQ(names_in(plugins()), (std::set<std::string>{"demo", "plugin-index.json"}));
  }
}

TEST_F(RepairTest, LeavesLinksAndOtherNamesAlone) {
  write({"demo", "installed"});
  // Without a whole number after the dash these names are not ones a replacement gives, so the
  // folders are kept although they start like backups.
  write({"demo.backup-", "not set aside"});
  write({"demo.backup-1.5", "not set aside"});
  const fs::path outside = data.path() / "outside";
  test::write_plugin(data.path(), "outside", test::package_json("demo"));
  // The name is that of a proper backup, and there is no index entry, so a real folder called this
  // would replace the plugin. Being a link, it has to be ignored.
  fs::create_directory_symlink(outside, plugins() / "demo.backup-1");
  const auto before = snapshot(plugins());

  repair_interrupted_replacements(registry());
  EXPECT_EQ(snapshot(plugins()), before);
  // Neither following the link nor deleting through it may touch the folder it points to.
  EXPECT_TRUE(fs::exists(outside / "package.json"));
}

// ---------------------------------------------------------------------------------
// Local plugin projects

class LocalInstallTest : public InstallerTest {
 protected:
  // Nothing is downloaded in most of these tests, but installer() needs a host to build its
  // options from, so one without routes is started.
  LocalInstallTest() { host({}); }

  // A plugin project without an adapter script at its root.
  fs::path project(const std::string& folder, const std::string& id) {
    const fs::path dir = data.path() / "projects" / folder;
    test::write_package(dir, test::package_json(id));
    // The script names both the id and the folder, so a test can tell which project an installed
    // copy came from.
    test::write_file(dir / "dist" / "adapter.iife.js", "/* " + id + " from " + folder + " */");
    return dir;
  }
};

TEST_F(LocalInstallTest, CopiesTheWholeProjectButLinksAndSpecialFiles) {
  const fs::path dir = project("demo", "demo");
  test::write_file(dir / "node_modules" / "lib" / "index.js", "lib");
  test::write_file(dir / ".git" / "HEAD", "ref");
  test::write_file(dir / ".env", "X=1");
  // The first link leads out of the project; the second leads to the data folder, which contains
  // the plugins folder being written to.
  fs::create_symlink("/etc/passwd", dir / "passwd-link");
  fs::create_directory_symlink(data.path(), dir / "data-link");
  // Opening a pipe for reading waits for a writer, so a copy that did not skip it could hang.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  auto info = installer().install_from_local_dir(registry(), dir);
  ASSERT_TRUE(info) << info.error().message();
  // The canonical path is recorded, so a project reached through a link is stored under its real
  // location.
  EXPECT_EQ(info->source, types::PluginSource(types::LocalDirSource{fs::canonical(dir).string()}));
  const auto installed = plugins() / "demo";
  EXPECT_EQ(read(installed / "node_modules" / "lib" / "index.js"), "lib");
  EXPECT_EQ(read(installed / ".git" / "HEAD"), "ref");
  EXPECT_EQ(read(installed / ".env"), "X=1");
  EXPECT_EQ(read(installed / "adapter.iife.js"), "/* demo from demo */");
  for (const char* skipped : {"passwd-link", "data-link", "pipe"}) {
    // Looks at the name itself and not at a link's target, so a copied link that points nowhere
    // would still be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(installed / skipped))) << skipped;
  }
  // The project itself is left as it was.
  EXPECT_FALSE(fs::exists(dir / "adapter.iife.js"));
}

TEST_F(LocalInstallTest, RefusesTheInstalledCopyAndFoldersAroundIt) {
  const fs::path dir = project("demo", "demo");
  ASSERT_TRUE(installer().install_from_local_dir(registry(), dir));
  const auto before = snapshot(plugins());
  // Reaches the installed copy under another path; it is caught only if links are resolved before
  // the comparison.
  fs::create_directory_symlink(plugins() / "demo", data.path() / "link-to-installed");
  // The data folder holds the plugins folder: copying it would copy the copy.
  test::write_package(data.path(), test::package_json("demo"));
  test::write_file(data.path() / "dist" / "adapter.iife.js", "x");
  const std::string refused =
      "Plugin error: local plugin source must be the original project directory, not the installed copy";
  // The installed copy, a link to it, and a folder that contains it must all be refused before
  // anything is changed.
  for (const fs::path& source : {plugins() / "demo", data.path() / "link-to-installed", data.path()}) {
    auto info = installer().install_from_local_dir(registry(), source);
    ASSERT_FALSE(info) << source;
    EXPECT_EQ(info.error().message(), refused);
  }
  EXPECT_EQ(snapshot(plugins()), before);

  auto missing = installer().install_from_local_dir(registry(), data.path() / "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Plugin error: invalid local plugin dir " + (data.path() / "nowhere").string() +
                                           ": No such file or directory");
}

TEST_F(LocalInstallTest, ReinstallsFromItsFolderKeepingItDisabled) {
  const fs::path dir = project("demo", "demo");
  ASSERT_TRUE(installer().install_from_local_dir(registry(), dir));
  ASSERT_TRUE(registry().set_enabled("demo", false));
  test::write_file(dir / "dist" / "adapter.iife.js", "/* demo, edited */");
  // The installed copy keeps its root script; a fresh copy brings the edited one.
  fs::remove(plugins() / "demo" / "adapter.iife.js");

  // Without a folder given, the one recorded in the index is used again, which is how the edited
  // script arrives.
  auto info = installer().reinit_from_local(registry(), "demo", std::nullopt);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_FALSE(info->enabled);
  EXPECT_EQ(read(plugins() / "demo" / "adapter.iife.js"), "/* demo, edited */");

  // Another folder whose package declares another id installs that one beside it.
  auto other = installer().reinit_from_local(registry(), "demo", project("other", "other"));
  ASSERT_TRUE(other) << other.error().message();
  // The result describes the id that was asked for, not the one just installed from the other
  // folder.
  EXPECT_EQ(other->id, "demo");
  EXPECT_TRUE(Installer::get_info(registry(), "other"));
}

TEST_F(LocalInstallTest, ReinstallRefusals) {
  // Replaces the fixture's empty host with one that serves a package, since a plugin with a remote
  // source is needed here.
  host({{"/remote.tgz", test_peers::plugin_package("remote", "1.0.0")}});
  ASSERT_TRUE(install("/remote.tgz"));
  const fs::path dir = project("demo", "demo");
  ASSERT_TRUE(installer().install_from_local_dir(registry(), dir));

  // Returns the message, or a marker text when the plugin was reinstalled after all, so each
  // refusal below is one comparison.
  auto error = [&](std::string_view id, std::optional<fs::path> folder) {
    auto info = installer().reinit_from_local(registry(), id, folder);
    return info ? "<reinstalled>" : info.error().message();
  };
  EXPECT_EQ(error("remote", std::nullopt),
            "Plugin error: plugin-reinit-not-local: only localDir plugins can reinit without a directory override");
  EXPECT_EQ(error("demo", fs::path("")), "Plugin error: plugin-reinit-source-missing: ");
  EXPECT_EQ(error("demo", plugins() / "demo"),
            "Plugin error: plugin-reinit-need-source: indexed path points at the installed copy; choose the original "
            "plugin directory again");
  EXPECT_EQ(error("absent", std::nullopt), "Plugin error: plugin not found: absent");
  // Resolved before the folder is deleted, because a path that does not exist cannot be made
  // canonical.
  const std::string recorded = fs::canonical(dir).string();
  fs::remove_all(dir);
  EXPECT_EQ(error("demo", std::nullopt), "Plugin error: plugin-reinit-source-missing: " + recorded);
}

// ---------------------------------------------------------------------------------
// Folder helpers

TEST(Sanitize, KeepsUnicodeAlphanumericsAndFourMarks) {
  EXPECT_EQ(sanitize("@scope/name"), "@scope_name");
  // Each refused character becomes one underscore and runs are not merged: "://" gives three.
  EXPECT_EQ(sanitize("https://dl.example/a.tgz?h=1"), "https___dl.example_a.tgz_h_1");
  EXPECT_EQ(sanitize("知乎-plugin_1.2@x"), "知乎-plugin_1.2@x");
  // Superscripts, fractions and Roman numeral characters count as alphanumeric, not just letters
  // and decimal digits.
  EXPECT_EQ(sanitize("Ünïcødé ²½ Ⅻ"), "Ünïcødé_²½_Ⅻ");
  // Replacement goes by character, not by byte: the tab and the four-byte emoji give one
  // underscore each.
  EXPECT_EQ(sanitize("a b\t😀c"), "a_b__c");
  // A byte that is not valid UTF-8 is replaced as well. The literal is split because the "b" would
  // otherwise be read as part of the hexadecimal escape.
  EXPECT_EQ(sanitize(std::string("a\xff"
                                 "b")),
            "a_b");
}

TEST(StagingPath, NamesTheDownloadAndNeverAnExistingFolder) {
  test_support::TempDir tmp;
  const auto first = staging_path(tmp.path(), "@scope/name", 1'700'000'000);
  EXPECT_EQ(first, tmp.path() / "postwren-plugin-@scope_name-1700000000");
  fs::create_directory(first);
  // Same name and same second as before, but the folder exists by now, so a further suffix is
  // added after another dash.
  const auto second = staging_path(tmp.path(), "@scope/name", 1'700'000'000);
  EXPECT_NE(second, first);
  EXPECT_TRUE(second.filename().string().starts_with("postwren-plugin-@scope_name-1700000000-"));
  const auto long_name = staging_path(tmp.path(), std::string(1000, 'x'), 1);
  // 255 bytes is the usual limit for one file name on Linux, so a long spec has to be shortened to
  // remain usable.
  EXPECT_LE(long_name.filename().string().size(), 255u);
}

TEST(SamePath, ComparesCanonicalFormsOrComponents) {
  test_support::TempDir tmp;
  fs::create_directories(tmp.path() / "a" / "b");
  fs::create_directory_symlink(tmp.path() / "a", tmp.path() / "link");
  // Both paths exist, so links are resolved and the two spellings meet in one canonical path.
  EXPECT_TRUE(same_path(tmp.path() / "link" / "b", tmp.path() / "a" / "b"));
  EXPECT_FALSE(same_path(tmp.path() / "a", tmp.path() / "a" / "b"));
  // Neither path exists, so their components are compared. Doubled and trailing slashes and "."
  // make no difference, although a plain path comparison would see an extra empty part after "b/".
  EXPECT_TRUE(same_path("missing//b/", "missing/b"));
  EXPECT_TRUE(same_path("missing/./b", "missing/b"));
  EXPECT_FALSE(same_path("missing/b", "missing/c"));
}

TEST(MoveDir, CopiesWhenRenamingCannotCrossFileSystems) {
  test_support::TempDir tmp;
  test::write_file(tmp.path() / "from" / "sub" / "f.txt", "content");
  ASSERT_TRUE(move_dir(tmp.path() / "from", tmp.path() / "to", &cross_device_rename));
  EXPECT_EQ(read(tmp.path() / "to" / "sub" / "f.txt"), "content");
  // After copying, the source is removed, so the result looks the same as that of a real rename.
  EXPECT_FALSE(fs::exists(tmp.path() / "from"));
  // Any error but the cross-device one is handed back unchanged; here it is the EACCES set by the
  // fake rename.
  auto refused = move_dir(tmp.path() / "to", tmp.path() / "again", &refuse_rename);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::permission_denied);
}

}  // namespace
}  // namespace postwren::plugin::install
