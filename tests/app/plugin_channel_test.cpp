// Plugins through the IPC channel of the running program: official installs and
// updates from a loopback download host, with the new scripts served on the bridge
// port and redeployed to the test extension; installs by registry spec, https address
// and local folder, checked against the registry's integrity data of every SHA-2
// algorithm and whatever Content-Length the host sends; the management commands; and
// hostile tarballs, which are refused without any change to the plugins and without
// leaving anything in the temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <set>

#include "app/running_program.hpp"
#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/fs.hpp"
#include "extension_peer.hpp"
#include "http_peer_test.hpp"
#include "postwren/build_settings.hpp"
#include "raw_client.hpp"
#include "tarballs.hpp"
#include "test_support/eventually.hpp"
#include "test_support/files.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test_peers::ExtensionPeer;
using test_peers::Route;
using test_peers::TarEntry;

// An unreadable or missing file gives a marker text instead of an exception, so a comparison
// against it fails with a visible reason.
std::string read(const fs::path& path) { return base::fs::read_file(path).value_or("<unreadable>"); }

// Every path below `root` with the content of its files.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // A missing root gives an empty map, because the iterator's constructor reports into ec and the
  // loop is never entered. An error further on ends the walk and returns what was gathered so far.
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The entry's own status is taken, without following links, so a symlink is recorded as
    // "<other>" and neither its target's content nor a folder behind it gets into the map.
    const auto status = it->symlink_status();
    out[it->path().lexically_relative(root).generic_string()] = fs::is_regular_file(status) ? read(it->path())
                                                                : fs::is_directory(status)  ? "<dir>"
                                                                                            : "<other>";
  }
  return out;
}

// Each test gets its own loopback host and a running program pointed at it. Tests talk to the
// program through reply() or ok(), change what the host answers with set_body() while the program
// runs, and check the outcome in the command answers, on the bridge port and in the plugins
// folder.
class PluginChannel : public test_support::RunningProgramTest {
 protected:
  void SetUp() override {
    RunningProgramTest::SetUp();
    // The JSON routes start out empty because their bodies quote the host's own address, which is
    // known only once serve() has returned. "checked" is filled in by the test that uses it.
    std::map<std::string, Route> routes = {{"/official/postwren-plugins-latest.json", Route{}},
                                           {"/registry/npmdemo/latest", Route{}},
                                           {"/registry/checked/latest", Route{}}};
    for (const auto& [path, bytes] : tarballs()) routes[path] = Route{.body = bytes};
    // A redirect with no body on a connection the host keeps open for the next request.
    routes["/files/moved.tgz"] =
        Route{.status = 302, .headers = {{"Location", "/files/urldemo.tgz"}}, .keep_alive = true};
    // This has to precede publish_catalog() and start_program(), as both build addresses from
    // peer_.
    peer_ = &peers_.serve(routes);
    publish_catalog({{"demo", "1.0.0"}, {"other", "1.0.0"}});
    peer_->set_body("/registry/npmdemo/latest",
                    R"({"dist":{"tarball":")" + peer_->url("/files/npmdemo.tgz") + R"("}})");

    start_program();
  }

  // The same path serves as the route's key and as the end of the catalog's tarballUrl, so both
  // must be built here.
  static std::string official_tarball(const std::string& id, const std::string& version) {
    return "/official/" + id + "-" + version + ".tgz";
  }

  // What the host serves, by path.
  static std::map<std::string, std::string> tarballs() {
    // The packages are built anew at each call. The catalog's digests, the served bytes and the
    // tests' own copies agree only as long as plugin_package() gives the same bytes for the same
    // id and version.
    std::map<std::string, std::string> out;
    for (const char* id : {"demo", "other"}) {
      for (const char* version : {"1.0.0", "1.1.0"}) {
        out[official_tarball(id, version)] = test_peers::plugin_package(id, version);
      }
    }
    out["/files/npmdemo.tgz"] = test_peers::plugin_package("npmdemo", "3.0.0");
    out["/files/urldemo.tgz"] = test_peers::plugin_package("urldemo", "4.0.0");
    return out;
  }

  // The catalog the download host answers with: these ids at these versions.
  void publish_catalog(const std::vector<std::pair<std::string, std::string>>& plugins) {
    Json entries = Json::array();
    const auto served = tarballs();
    for (const auto& [id, version] : plugins) {
      // at() throws for a pair that tarballs() does not build: only "demo" and "other" at 1.0.0
      // and 1.1.0 can be published.
      const std::string& bytes = served.at(official_tarball(id, version));
      // The whole digest goes into "sha256", while its first 16 hex digits become the address's
      // "?h=" query. The routes are registered without that query.
      const std::string sha256 = base::digest::sha256_hex(bytes);
      entries.push_back({{"id", id},
                         {"packageName", "@test/postwren-" + id + "-plugin"},
                         {"name", "Platform " + id},
                         {"version", version},
                         {"icon", nullptr},
                         {"capabilities", {"article"}},
                         {"tarballUrl", peer_->url(official_tarball(id, version)) + "?h=" + sha256.substr(0, 16)},
                         {"sha256", sha256},
                         {"size", bytes.size()}});
    }
    // The whole catalog is replaced, so a plugin left out of the list is no longer offered.
    peer_->set_body("/official/postwren-plugins-latest.json",
                    Json{{"schemaVersion", 1}, {"generatedAt", "now"}, {"plugins", entries}}.dump());
  }

  // The program against the loopback host.
  void start_program() {
    // Also used to start the program again after a test has killed or closed it; the host and its
    // addresses stay the same across such restarts.
    start(program_args({"--plugin-download-prefix", peer_->url("/official/"), "--plugin-registry-base",
                        peer_->url("/registry/"), "--plugin-ca-file", peers_.test_ca().ca_file().string()}));
  }

  // An error answer is recorded as a test failure but does not end the test: the caller gets null,
  // which iterates as an empty list and compares unequal to the expected values.
  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    Json answer = reply(cmd, args);
    EXPECT_TRUE(answer.contains("ok")) << cmd << ": " << answer.dump();
    return answer.contains("ok") ? answer["ok"] : Json();
  }

  // "<id>@<version>" of every plugin listed, a plugin listed twice twice.
  std::multiset<std::string> listed() {
    std::multiset<std::string> out;
    for (const auto& plugin : ok("plugin_list")) {
      out.insert(plugin["id"].get<std::string>() + "@" + plugin["version"].get<std::string>());
    }
    return out;
  }

  // The body the bridge port serves for a plugin's adapter script.
  std::string served_adapter(const std::string& id) {
    // The HTTP status is not looked at: a 404 comes back as its body, and a response without a
    // blank line comes back whole, so either shows up in the caller's comparison.
    test_peers::RawClient client(port_);
    client.send("GET /plugins/" + id + "/adapter.iife.js HTTP/1.1\r\n\r\n");
    const std::string response = client.read_all();
    const auto body = response.find("\r\n\r\n");
    return body == std::string::npos ? response : response.substr(body + 4);
  }

  // A local plugin project whose adapter script names its version.
  fs::path local_project(const std::string& id, const std::string& version) {
    // The version is part of the folder's name, so two versions of one plugin can lie side by side
    // and be installed one after the other.
    const fs::path project = home.path() / "projects" / (id + "-" + version);
    fs::create_directories(project / "dist");
    std::ofstream(project / "package.json") << test_peers::plugin_package_json(id, version).dump();
    std::ofstream(project / "dist" / "adapter.iife.js") << "/* " << id << " " << version << " */";
    return project;
  }

  // Connects and pairs an extension, then waits for the deploy that follows pairing, so that a
  // test begins its own waits with the built-in adapter's message behind it.
  std::unique_ptr<ExtensionPeer> paired_extension() {
    auto peer = ExtensionPeer::connect(port_);
    EXPECT_TRUE(peer) << peer.error();
    EXPECT_TRUE((*peer)->pair(build::kDefaultPairingToken));
    EXPECT_TRUE((*peer)->wait_for("script.deploy"));  // the built-in adapter
    return std::move(*peer);
  }

  // Holds plugin-index.json and, for each installed plugin, a folder named after its id.
  fs::path plugins_dir() const { return data_dir() / "plugins"; }

  // Owns the hosts and the test certificate authority. A test may call serve() again for a further
  // host with routes of its own.
  test_peers::HttpPeers peers_;
  // Points at the host made in SetUp(), which peers_ owns.
  test_peers::HttpPeer* peer_ = nullptr;
};

TEST_F(PluginChannel, OfficialInstallsAndUpdatesReachTheExtension) {
  // The extension must be there before the install: without one the answer carries a
  // reloadWarning, which this test expects to be absent.
  auto extension = paired_extension();
  EXPECT_EQ(ok("fetch_official_plugins_manifest")["plugins"].size(), 2u);

  Json installed = ok("plugin_install_from_official", {{"pluginId", "demo"}});
  EXPECT_EQ(installed["plugin"]["version"], "1.0.0");
  EXPECT_EQ(installed["plugin"]["source"]["official"], true);
  EXPECT_FALSE(installed.contains("reloadWarning")) << installed.dump();
  auto revoke = extension->wait_for("script.revoke");
  auto deploy = extension->wait_for("script.deploy");
  ASSERT_TRUE(revoke && deploy);
  // The script id is the bare plugin id. The revoke is awaited before the deploy, even on a first
  // installation.
  EXPECT_EQ(revoke->text, R"({"type":"script.revoke","scriptId":"demo"})");
  // The deploy message carries only the digest of the script. The extension fetches the text from
  // the bridge port, so the digest announced and the body served must belong to the same version.
  const std::string v1 = test_peers::adapter_script("demo", "1.0.0");
  EXPECT_EQ(deploy->text, R"({"type":"script.deploy","scriptId":"demo","kind":"plugin","sha256":")" +
                              base::digest::sha256_hex(v1) + "\"}");
  EXPECT_EQ(served_adapter("demo"), v1);

  // Turning auto-update off here is what leaves "other" out of the general update below.
  EXPECT_EQ(ok("plugin_install_from_official", {{"pluginId", "other"}, {"autoUpdate", false}})["plugin"]["autoUpdate"],
            false);
  EXPECT_EQ(reply("plugin_install_from_official", {{"pluginId", "missing"}})["err"],
            "Plugin error: official plugin not found: missing");

  // Both have a newer version; only the one with auto-update on is due.
  publish_catalog({{"demo", "1.1.0"}, {"other", "1.1.0"}});
  // Without pluginIds the answer has entries only for plugins that were due: "other" is absent,
  // not reported as skipped.
  EXPECT_EQ(ok("plugin_update_official").dump(),
            R"([{"pluginId":"demo","success":true,"fromVersion":"1.0.0","toVersion":"1.1.0"}])");
  EXPECT_EQ(served_adapter("demo"), test_peers::adapter_script("demo", "1.1.0"));
  ASSERT_TRUE(extension->wait_for("script.deploy"));
  // Named plugins are updated whatever their auto-update setting, and answered in the order asked.
  // An unknown id fails in its own entry without stopping the rest, and "demo", already at 1.1.0,
  // counts as a success from 1.1.0 to 1.1.0.
  EXPECT_EQ(ok("plugin_update_official", {{"pluginIds", {"other", "missing", "demo"}}}).dump(),
            R"([{"pluginId":"other","success":true,"fromVersion":"1.0.0","toVersion":"1.1.0"},)"
            R"({"pluginId":"missing","success":false,"error":"official plugin not found: missing"},)"
            R"({"pluginId":"demo","success":true,"fromVersion":"1.1.0","toVersion":"1.1.0"}])");
  EXPECT_EQ(listed(), (std::multiset<std::string>{"demo@1.1.0", "other@1.1.0"}));

  // An older catalog version is refused for the installed plugin.
  publish_catalog({{"demo", "1.0.0"}});
  // The refusal is an entry with success false inside an "ok" answer, not an error of the command.
  EXPECT_EQ(ok("plugin_update_official", {{"pluginIds", {"demo"}}}).dump(),
            R"([{"pluginId":"demo","success":false,"fromVersion":"1.1.0","toVersion":"1.0.0",)"
            R"("error":"Plugin error: plugin-downgrade-blocked: installed 1.1.0 > catalog 1.0.0"}])");
}

TEST_F(PluginChannel, InstallsBySpecAddressAndFolderAndManagesPlugins) {
  // The program asks /registry/npmdemo/latest, whose dist.tarball leads to the package. The
  // recorded source keeps the spec as typed, not the address it resolved to.
  Json npm = ok("plugin_install", {{"packageSpec", "npmdemo"}});
  EXPECT_EQ(npm["source"].dump(), R"({"type":"npm","spec":"npmdemo"})");
  Json url = ok("plugin_install", {{"packageSpec", peer_->url("/files/urldemo.tgz")}});
  EXPECT_EQ(url["source"].dump(),
            R"({"type":"tarball","url":")" + peer_->url("/files/urldemo.tgz") + R"(","sha256":"","official":false})");

  const fs::path project = home.path() / "projects" / "localdemo";
  fs::create_directories(project / "dist");
  std::ofstream(project / "package.json") << test_peers::plugin_package_json("localdemo", "0.1.0").dump();
  std::ofstream(project / "dist" / "adapter.iife.js") << "/* local v1 */";
  Json local = ok("plugin_install_from_local_dir", {{"localDir", project.string()}});
  EXPECT_EQ(local["source"]["type"], "localDir");
  EXPECT_EQ(served_adapter("localdemo"), "/* local v1 */");

  // A successful toggle answers null. The plugin stays disabled for the reinit below, which has to
  // keep that state.
  EXPECT_TRUE(ok("plugin_toggle", {{"pluginId", "localdemo"}, {"enabled", false}}).is_null());
  std::ofstream(project / "dist" / "adapter.iife.js") << "/* local v2 */";
  // With the installed copy gone and the project's script changed, "local v2" can only come from a
  // fresh copy of the project. As localDir is null, the folder must be the one remembered from the
  // installation.
  fs::remove(plugins_dir() / "localdemo" / "adapter.iife.js");
  Json reinit = ok("plugin_reinit", {{"pluginId", "localdemo"}, {"localDir", nullptr}});
  EXPECT_EQ(reinit["enabled"], false);
  // A disabled plugin's script is still served.
  EXPECT_EQ(served_adapter("localdemo"), "/* local v2 */");

  EXPECT_EQ(ok("plugin_set_auto_update", {{"pluginId", "npmdemo"}, {"autoUpdate", false}})["autoUpdate"], false);
  EXPECT_EQ(reply("plugin_set_auto_update", {{"pluginId", "nope"}, {"autoUpdate", true}})["err"],
            "Plugin error: plugin not indexed: nope");
  // A malformed id is refused with a message of its own, unlike the well-formed but unknown "nope"
  // above.
  EXPECT_EQ(reply("plugin_toggle", {{"pluginId", "../x"}, {"enabled", true}})["err"],
            "Plugin error: invalid plugin id");
  EXPECT_TRUE(reply("plugin_toggle", {{"pluginId", "npmdemo"}}).contains("err"));  // "enabled" is required
  EXPECT_TRUE(ok("plugin_uninstall", {{"pluginId", "urldemo"}}).is_null());
  // Uninstalling a plugin that was never there succeeds too, so the command can be repeated.
  EXPECT_TRUE(ok("plugin_uninstall", {{"pluginId", "never-installed"}}).is_null());
  EXPECT_EQ(listed(), (std::multiset<std::string>{"npmdemo@3.0.0", "localdemo@0.1.0"}));

  // Without an extension the new script waits for the next publish or login check.
  EXPECT_EQ(ok("plugin_install_from_official", {{"pluginId", "demo"}})["reloadWarning"],
            "plugin-reload-pending-reconnect");
}

TEST_F(PluginChannel, AReplacementKilledMidCopyIsUndoneAtTheNextStart) {
  // Version 1.0.0 has to be in place first, or the next installation would have no old copy to set
  // aside.
  ASSERT_TRUE(ok("plugin_install_from_local_dir", {{"localDir", local_project("kk", "1.0.0").string()}}).is_object());
  // So many files that the copy lasts long after the old copy has been set aside.
  const fs::path bulky = local_project("kk", "2.0.0");
  fs::create_directories(bulky / "assets");
  for (int i = 0; i < 8000; ++i) std::ofstream(bulky / "assets" / (std::to_string(i) + ".txt")) << i;
  // Names of the set-aside copies of kk. While one exists, a replacement is unfinished.
  const auto backups = [&] {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(plugins_dir())) {
      if (entry.path().filename().string().starts_with("kk.backup-")) out.push_back(entry.path().filename().string());
    }
    return out;
  };
  // The command is sent without waiting for its answer, since the program is to be killed while
  // still working on it. The id is still counted up so that later commands get fresh ones.
  process_->send_line(
      Json{{"id", ++id_}, {"cmd", "plugin_install_from_local_dir"}, {"args", {{"localDir", bulky.string()}}}}.dump());
  ASSERT_TRUE(test_support::eventually([&] { return !backups().empty(); }));
  process_->kill();
  // A finished replacement leaves no backup behind, so one that is still here after the kill shows
  // that the copy was cut short.
  ASSERT_EQ(backups().size(), 1u) << "the replacement ended before the kill";

  start_program();
  EXPECT_EQ(listed(), (std::multiset<std::string>{"kk@1.0.0"}));
  std::vector<std::string> platforms;
  // Checked beside plugin_list because a leftover backup folder must not turn up as a second
  // platform.
  for (const auto& platform : ok("list_platforms")) platforms.push_back(platform["id"].get<std::string>());
  EXPECT_EQ(platforms, std::vector<std::string>{"kk"});
  EXPECT_EQ(served_adapter("kk"), "/* kk 1.0.0 */");
  EXPECT_TRUE(backups().empty());

  EXPECT_TRUE(ok("plugin_uninstall", {{"pluginId", "kk"}}).is_null());
  EXPECT_TRUE(listed().empty());
  // The index is compared with its own content, so only its presence counts. What the check
  // demands is that nothing else is left: no plugin folder, backup or partial copy.
  EXPECT_EQ(snapshot(plugins_dir()),
            (std::map<std::string, std::string>{{"plugin-index.json", read(plugins_dir() / "plugin-index.json")}}));
}

// Release hosts and registries redirect their tarballs as a rule; such a redirect used
// to wait out the download's whole time limit and fail.
TEST_F(PluginChannel, ATarballBehindARedirectInstalls) {
  Json installed = ok("plugin_install", {{"packageSpec", peer_->url("/files/moved.tgz")}});
  EXPECT_EQ(installed["id"], "urldemo");
  // The source records the address that was asked for, not the redirect's target, while the id
  // above comes from the package itself.
  EXPECT_EQ(installed["source"]["url"], peer_->url("/files/moved.tgz"));
  EXPECT_EQ(listed(), (std::multiset<std::string>{"urldemo@4.0.0"}));
}

// A first installation killed while its files went in used to leave the plugin
// listed and enabled with part of its files (the others served as 404) and no index
// entry. Killed at any point of the copy, it is now either not listed at all after the
// next start, or whole.
TEST_F(PluginChannel, AFirstInstallationKilledMidCopyIsNotListedTorn) {
  const fs::path project = local_project("kk", "1.0.0");
  constexpr int kFiles = 6000;
  for (int i = 0; i < kFiles; ++i) test_support::write_file(project / "assets" / (std::to_string(i) + ".txt"), "a");
  auto whole = snapshot(project);
  // An installation also places the main script at the top of the plugin's folder, so a whole copy
  // is the project's tree plus this one file.
  whole["adapter.iife.js"] = whole.at("dist/adapter.iife.js");
  // The files of the new copy under any name of kk's in the plugins folder.
  const auto copied = [&] {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(plugins_dir())) {
      if (!entry.path().filename().string().starts_with("kk")) continue;
      std::error_code ec;
      for (auto it = fs::directory_iterator(entry.path() / "assets", ec); !ec && it != fs::directory_iterator();
           it.increment(ec)) {
        ++count;
      }
      return std::optional(count);
    }
    return std::optional<std::size_t>();
  };
  // Tells whether the installation got as far as its index entry; a missing index file counts as
  // not indexed.
  const auto indexed = [&] {
    const auto text = base::fs::read_file(plugins_dir() / "plugin-index.json");
    return text && Json::parse(*text).contains("kk");
  };

  // Installs and kills the program once `kill_at` files are in; false when the
  // installation ended before the kill could cut it short (a copy that was quicker
  // than the look at it), after which the program runs again without the plugin.
  const auto install_killed_at = [&](std::size_t kill_at) {
    // Sent without waiting for the answer, as the kill has to come while the copy is under way.
    process_->send_line(
        Json{{"id", ++id_}, {"cmd", "plugin_install_from_local_dir"}, {"args", {{"localDir", project.string()}}}}
            .dump());
    EXPECT_TRUE(test_support::eventually([&] {
      const auto count = copied();
      return count && *count >= kill_at;
    }));
    process_->kill();
    // Without an index entry the installation was cut short, and the program is left dead for the
    // caller to start. With one it had finished, so the plugin is removed again and the next try
    // starts from an empty folder.
    if (!indexed()) return true;
    start_program();
    EXPECT_TRUE(ok("plugin_uninstall", {{"pluginId", "kk"}}).is_null());
    return false;
  };

  // 0 kills as soon as a folder of kk's appears, 3000 with half of the 6000 files copied.
  for (const std::size_t kill_at : {std::size_t(0), std::size_t(kFiles / 2)}) {
    SCOPED_TRACE("killed with " + std::to_string(kill_at) + " files copied");
    // Five installations at most: tries is 1 after the first and the assertion fails when the
    // fifth, too, has ended before the kill.
    constexpr int kTries = 5;
    int tries = 1;
    while (!install_killed_at(kill_at)) {
      ASSERT_LT(tries++, kTries) << "every installation ended before the kill";
    }

    start_program();
    // Both outcomes are accepted: not listed, or listed with exactly the project's files. Listed
    // with some of them missing is the failure looked for.
    const auto now_listed = listed();
    if (!now_listed.empty()) {
      EXPECT_EQ(now_listed, (std::multiset<std::string>{"kk@1.0.0"}));
      EXPECT_EQ(snapshot(plugins_dir() / "kk"), whole);
      EXPECT_TRUE(ok("plugin_uninstall", {{"pluginId", "kk"}}).is_null());
    }
    // The prefix also catches working folders that the interrupted copy may have left under a
    // longer name.
    for (const auto& entry : fs::directory_iterator(plugins_dir())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("kk")) << entry.path() << " is left";
    }
  }
}

TEST_F(PluginChannel, TheNextStartRemovesStagingFoldersAnHourOld) {
  const fs::path temp = home.path() / "tmp";
  // Two hours, well past the limit of one hour.
  const std::int64_t two_hours_ago = std::time(nullptr) - 7200;
  const fs::path outside = home.path() / "outside";
  test_support::write_file(outside / "kept.txt", "kept");
  // What crashes left: staging folders of ours, one holding a link out of it.
  const fs::path unpacked = temp / "postwren-plugin-https___127.0.0.1_demo.tgz-1700000000";
  test_support::write_file(unpacked / "package" / "package.json", "{}");
  const fs::path linking = temp / "postwren-plugin-npmdemo-1700000001";
  fs::create_directories(linking);
  // Removing this staging folder must take away the link and leave the folder behind it alone,
  // which kept.txt shows at the end.
  fs::create_directory_symlink(outside, linking / "package");
  // What stays: a download that may be under way, a link and a file of our names, a
  // folder of another name, and (where the tests may give one away) another user's.
  const fs::path fresh = temp / "postwren-plugin-npmdemo-1700000002";
  test_support::write_file(fresh / "package" / "package.json", "{}");
  const fs::path link = temp / "postwren-plugin-link";
  // The link's target is made old below. A clean-up that judged the link by its target would
  // therefore find an old folder under a matching name.
  fs::create_directory_symlink(outside, link);
  const fs::path file = temp / "postwren-plugin-file";
  test_support::write_file(file, "file");
  const fs::path other = temp / "other-1700000000";
  fs::create_directories(other);
  std::vector<fs::path> kept = {fresh, link, file, other};
  // Only root may give a folder to another user, so for other users this case is left out.
  if (::geteuid() == 0) {
    const fs::path foreign = temp / "postwren-plugin-foreign-1700000000";
    fs::create_directories(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    test_support::set_mtime(foreign, two_hours_ago);
    kept.push_back(foreign);
  }
  // The times are set last because creating something in a folder renews its modification time.
  // "fresh" is left out and keeps the present time.
  for (const fs::path& path : {unpacked, linking, outside, file, other}) test_support::set_mtime(path, two_hours_ago);

  // Closing the input ends the program in the orderly way, with exit code 0; the clean-up under
  // test belongs to the start that follows.
  process_->close_input();
  ASSERT_EQ(process_->wait_exit(), 0);
  start_program();
  EXPECT_FALSE(fs::exists(fs::symlink_status(unpacked)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(linking)));
  // symlink_status looks at the link itself, so a kept link counts by its own presence and not by
  // its target's.
  for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_EQ(read(outside / "kept.txt"), "kept");
}

TEST_F(PluginChannel, RegistryIntegrityOfEverySha2AlgorithmIsChecked) {
  const std::string package = tarballs().at("/files/npmdemo.tgz");
  // Builds an integrity value in the registry's form, the algorithm's name and the base64 of the
  // raw digest, not of its hex text.
  const auto sri = [](std::string_view algorithm, const std::string& raw) {
    return std::string(algorithm) + "-" + base::base64::encode(raw);
  };
  const std::string sha256 = sri("sha256", base::digest::sha256_raw(package));
  const std::string sha384 = sri("sha384", base::digest::sha384_raw(package));
  // A well-formed SHA-384 value of other content, so that it can fail only in the comparison.
  const std::string wrong384 = sri("sha384", base::digest::sha384_raw("other"));
  struct Case {
    std::string integrity;
    std::string error;  // empty: installed
  };
  // The successful case must stay last: the refused ones check that nothing is listed at all. The
  // digest reported as found is of the same algorithm as the expected one.
  const std::vector<Case> cases = {
      {"sha256-AAAA", "Plugin error: tarball integrity mismatch: expected sha256-AAAA, got " + sha256},
      {wrong384, "Plugin error: tarball integrity mismatch: expected " + wrong384 + ", got " + sha384},
      {sha384, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.integrity);
    peer_->set_body("/registry/checked/latest",
                    Json{{"dist", {{"tarball", peer_->url("/files/npmdemo.tgz")}, {"integrity", c.integrity}}}}.dump());
    Json answer = reply("plugin_install", {{"packageSpec", "checked"}});
    if (c.error.empty()) {
      // The spec "checked" and the package's id differ here: the source shows "checked", the list
      // below shows npmdemo.
      EXPECT_EQ(answer["ok"]["source"].dump(), R"({"type":"npm","spec":"checked"})") << answer.dump();
    } else {
      EXPECT_EQ(answer["err"], c.error);
      EXPECT_TRUE(listed().empty());
    }
  }
  EXPECT_EQ(listed(), (std::multiset<std::string>{"npmdemo@3.0.0"}));
}

TEST_F(PluginChannel, AnUnreadableContentLengthCountsAsNone) {
  const std::string package = tarballs().at("/files/urldemo.tgz");
  // The host leaves the connection open after the body, so a download that waited for it to close
  // would not end.
  const Route::Stall kept_open = Route::Stall::AfterBody;
  // The first two lengths cannot be used, so the body has to be read without them. The last
  // announces 33554433 bytes, one more than the cap of 32 MiB (33554432), over a small body, so
  // its refusal rests on the header alone.
  auto& host = peers_.serve({
      {"/letters.tgz", Route{.headers = {{"Content-Length", "abc"}}, .body = package, .omit_length = true}},
      {"/negative.tgz", Route{.headers = {{"Content-Length", "-5"}}, .body = package, .omit_length = true}},
      // A readable length still ends the body, on a connection that stays open too, and
      // is still held to the size cap.
      {"/kept-open.tgz", Route{.body = package, .stall = kept_open}},
      {"/too-large.tgz", Route{.headers = {{"Content-Length", "33554433"}}, .body = package, .omit_length = true}},
  });
  // All three serve the same package, so the second and third installations go over the one
  // before.
  for (const char* path : {"/letters.tgz", "/negative.tgz", "/kept-open.tgz"}) {
    SCOPED_TRACE(path);
    Json answer = reply("plugin_install", {{"packageSpec", host.url(path)}});
    EXPECT_EQ(answer["ok"]["version"], "4.0.0") << answer.dump();
  }
  EXPECT_EQ(reply("plugin_install", {{"packageSpec", host.url("/too-large.tgz")}})["err"],
            "Plugin error: tarball too large: 33554433 bytes (max 33554432)");
}

TEST_F(PluginChannel, HostileTarballsChangeNothing) {
  // An installed "demo" gives the packages of the same id below something to damage, and the
  // snapshots something to compare.
  ASSERT_TRUE(ok("plugin_install_from_official", {{"pluginId", "demo"}}).contains("plugin"));
  // The file named by the archive's absolute entry; it lies outside both the staging and the
  // plugins folder.
  const fs::path planted = home.path() / "planted.txt";
  const auto file = [](std::string path) { return TarEntry{.path = std::move(path), .data = "x"}; };
  auto broken_main = test_peers::plugin_package_entries("demo", "9.0.0");
  auto description = test_peers::plugin_package_json("demo", "9.0.0");
  // "main" names a folder where a script is expected, so the package unpacks and reads well and
  // fails only when its main entry is copied.
  description["main"] = "dist";
  broken_main[0].data = description.dump();
  const std::string package = test_peers::plugin_package("demo", "9.0.0");
  auto without_description = test_peers::plugin_package_entries("demo", "9.0.0");
  // Relies on package.json being the first entry of the list, as does broken_main above.
  without_description.erase(without_description.begin());

  struct Case {
    std::string name;
    std::string bytes;
    std::string error;  // after "Plugin error: "; a prefix when it ends with "*"
  };
  // Some cases fail while unpacking, others only afterwards, so cleaning up is tested at both
  // stages. The bomb unpacks to 268435457 bytes, one over the limit of 256 MiB. The setuid entry
  // itself is no reason for refusal: that archive fails for want of a package.json.
  const std::vector<Case> cases = {
      {"absolute", test_peers::make_tarball({file("package/a"), file(planted.string())}),
       "tar entry has unsafe path: " + planted.string()},
      {"climbing", test_peers::make_tarball({file("package/../../../../planted.txt")}),
       "tar entry has unsafe path: package/../../../../planted.txt"},
      {"symlink",
       test_peers::make_tarball({{.path = "package", .kind = TarEntry::Kind::Symlink, .link = plugins_dir().string()}}),
       "tar entry contains symlink/hardlink: package"},
      {"hardlink",
       test_peers::make_tarball(
           {file("package/a"), {.path = "package/b", .kind = TarEntry::Kind::Hardlink, .link = "/etc/passwd"}}),
       "tar entry contains symlink/hardlink: package/b"},
      {"fifo", test_peers::make_tarball({{.path = "package/adapter.iife.js", .kind = TarEntry::Kind::Fifo}}),
       "tar entry has unsupported type: package/adapter.iife.js"},
      {"device", test_peers::make_tarball({{.path = "package/null", .kind = TarEntry::Kind::CharDevice}}),
       "tar entry has unsupported type: package/null"},
      {"bomb", test_peers::make_tarball({{.path = "package/zeros", .zero_bytes = (256u << 20) + 1}}),
       "tarball exceeds max unpacked size 268435456"},
      {"setuid and world-writable", test_peers::make_tarball({{.path = "package/run", .data = "x", .mode = 06777}}),
       "read package.json failed: No such file or directory"},
      {"no description", test_peers::make_tarball(without_description),
       "read package.json failed: No such file or directory"},
      {"not gzip", "plain bytes", "tar entry failed: invalid gzip header"},
      {"truncated", package.substr(0, package.size() / 2), "tar entry failed: truncated gzip input"},
      {"broken main", test_peers::make_tarball(broken_main), "failed to copy plugin main entry to adapter.iife.js: *"},
  };
  // The host answers each from its own path.
  std::map<std::string, Route> routes;
  // Routes are numbered by the case's index, and the loop below builds its addresses from the same
  // index.
  for (std::size_t i = 0; i < cases.size(); ++i)
    routes["/hostile/" + std::to_string(i) + ".tgz"] = {.body = cases[i].bytes};
  auto& hostile = peers_.serve(routes);

  // Taken after "demo" went in; every case is compared with this one state, so a change made by
  // one would also show in those after it.
  const auto plugins_before = snapshot(plugins_dir());
  const auto temp = home.path() / "tmp";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Json answer = reply("plugin_install", {{"packageSpec", hostile.url("/hostile/" + std::to_string(i) + ".tgz")}});
    ASSERT_TRUE(answer.contains("err")) << answer.dump();
    const std::string error = answer["err"];
    // The rest of such a message is left open: the star is cut off and only the beginning
    // compared.
    if (c.error.ends_with('*')) {
      EXPECT_TRUE(error.starts_with("Plugin error: " + c.error.substr(0, c.error.size() - 1))) << error;
    } else {
      EXPECT_EQ(error, "Plugin error: " + c.error);
    }
    // Covers names and contents, including the index, so neither a new folder nor a rewritten
    // entry goes unnoticed.
    EXPECT_EQ(snapshot(plugins_dir()), plugins_before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
    // Whatever was unpacked went with its staging folder.
    EXPECT_TRUE(snapshot(temp).empty()) << snapshot(temp).begin()->first;
  }
  EXPECT_EQ(listed(), (std::multiset<std::string>{"demo@1.0.0"}));
  // The 1.0.0 script is still the one served, though several of the refused packages were "demo"
  // at 9.0.0.
  EXPECT_EQ(served_adapter("demo"), test_peers::adapter_script("demo", "1.0.0"));
}

}  // namespace
}  // namespace postwren
