// Plugin operations that reach the extension bridge and the command layer: reloading a
// plugin's script in a connected test extension, and the plugin list.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app/installed_plugins.hpp"
#include "base/digest.hpp"
#include "bridge/http_routes.hpp"
#include "commands/app_state_fixture.hpp"
#include "commands/plugin.hpp"
#include "extension_peer.hpp"
#include "plugin/plugin_fixture.hpp"
#include "postwren/build_settings.hpp"
#include "raw_client.hpp"
#include "test_support/bridge_tests.hpp"
#include "test_support/eventually.hpp"
#include "test_support/thread_state.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_peers::ExtensionPeer;

// Runs the bridge of a real app state over the test's own plugins folder, so a reload goes from
// the command through the bridge to a peer on a real socket. The tests share one plugin, `demo`,
// whose script starts as v1.
class PluginReloadTest : public ::testing::Test {
 protected:
  // The timings are a parameter because the bridge gets them while the state is being built; a
  // derived fixture has no later point at which to change them.
  explicit PluginReloadTest(bridge::manager::BridgeTimings timings = test_support::patient_bridge_timings())
      : f(true, [timings](commands::SharedPluginRegistry registry, const fs::path& plugins_dir) {
          // The folder reaches the bridge twice: `plugins` goes through the shared registry, the
          // file routes take the path alone. The stalled-installation test below depends on that
          // difference.
          bridge::manager::BridgeOptions options;
          options.plugins = app::installed_plugins(std::move(registry), plugins_dir);
          options.http_routes = bridge::http_routes::route_table(app::plugin_files(plugins_dir));
          options.timings = timings;
          return options;
        }) {
    write_script("globalThis.demo = 'v1';");
    auto started = f.state().bridge->start(f.app());
    EXPECT_TRUE(started) << started.error();
  }

  // Opening the stream truncates the file, so a second call replaces the script. The temporary
  // stream closes at the end of the statement, so the text is written before the caller goes on.
  void write_script(const std::string& text) {
    fs::create_directories(f.data_dir() / "plugins" / "demo");
    std::ofstream(f.data_dir() / "plugins" / "demo" / "adapter.iife.js") << text;
  }
  std::uint16_t port() { return f.state().bridge->status().port; }

  // Waits for the built-in adapter's deployment as part of pairing. That takes the frame out of
  // the way, so the next `script.deploy` a test waits for is the one its reload caused.
  std::unique_ptr<ExtensionPeer> paired(ExtensionPeer::DeployAnswer answer) {
    ExtensionPeer::Options options;
    options.deploy = answer;
    auto peer = ExtensionPeer::connect(port(), options);
    EXPECT_TRUE(peer) << peer.error();
    auto hello = (*peer)->pair(build::kDefaultPairingToken);
    EXPECT_TRUE(hello && (*hello)["type"] == "hello.ok");
    EXPECT_TRUE((*peer)->wait_for("script.deploy"));  // the built-in adapter
    return std::move(*peer);
  }

  std::string reload() {
    auto warning = commands::plugin::reload_in_extension(f.state().bridge, "demo");
    return warning.value_or("<none>");
  }

  test_support::AppStateFixture f;
};

TEST_F(PluginReloadTest, WithoutAnExtensionNothingIsSent) { EXPECT_EQ(reload(), "plugin-reload-pending-reconnect"); }

// The peer pairs while v1 is on disk and the script changes afterwards, so the digest in the
// deploy frame shows that a reload reads the file at the time of the call. The frames are compared
// as text, which pins their key order too.
TEST_F(PluginReloadTest, RevokesThenDeploysTheNewScript) {
  auto peer = paired(ExtensionPeer::DeployAnswer::Loaded);
  write_script("globalThis.demo = 'v2';");
  EXPECT_EQ(reload(), "<none>");
  auto revoke = peer->wait_for("script.revoke");
  auto deploy = peer->wait_for("script.deploy");
  ASSERT_TRUE(revoke && deploy);
  EXPECT_EQ(revoke->text, R"({"type":"script.revoke","scriptId":"demo"})");
  EXPECT_EQ(deploy->text, R"({"type":"script.deploy","scriptId":"demo","kind":"plugin","sha256":")" +
                              base::digest::sha256_hex("globalThis.demo = 'v2';") + "\"}");

  // What the extension then fetches is the new script.
  test_peers::RawClient client(port());
  // The deploy frame carries a digest and not the script. Matching from the blank line onwards
  // checks the whole body, not just its tail.
  client.send("GET /plugins/demo/adapter.iife.js HTTP/1.1\r\n\r\n");
  auto response = client.read_all();
  EXPECT_TRUE(response.ends_with("\r\n\r\nglobalThis.demo = 'v2';")) << response;
}

TEST_F(PluginReloadTest, ReportsWhatWentWrong) {
  {
    auto peer = paired(ExtensionPeer::DeployAnswer::NotLoaded);
    EXPECT_EQ(reload(), "plugin-reload-failed");
    peer->close();
    // The first session must be over before the second peer pairs, so that what follows is about
    // the silent peer alone.
    ASSERT_TRUE(peer->wait_closed());
  }
  auto silent = paired(ExtensionPeer::DeployAnswer::Silent);
  fs::remove(f.data_dir() / "plugins" / "demo" / "adapter.iife.js");
  // Taken after pairing, as the baseline for the comparison below. The `reload()` in the failure
  // message runs only if the check fails, so it does not disturb the count.
  const auto revokes = silent->count("script.revoke");
  EXPECT_TRUE(reload().starts_with("Plugin error: ")) << reload();
  EXPECT_EQ(silent->count("script.revoke"), revokes);  // nothing sent for a missing script
}

// The deployment's limit short, for an extension that never reports it.
class PluginReloadLimitTest : public PluginReloadTest {
 protected:
  PluginReloadLimitTest() : PluginReloadTest(short_deploy()) {}
  // Static because it builds the argument of the base constructor, before this object exists. Only
  // the deploy limit is short; pairing keeps the patient limits.
  static bridge::manager::BridgeTimings short_deploy() {
    auto timings = test_support::patient_bridge_timings();
    timings.deploy = test_support::kShortLimit;
    return timings;
  }
};

// Silence gives a different text from a reported failure, which is `plugin-reload-failed`.
TEST_F(PluginReloadLimitTest, AnUnreportedDeploymentIsItsTimeout) {
  auto silent = paired(ExtensionPeer::DeployAnswer::Silent);
  EXPECT_EQ(reload(), "deploy timeout");
}

TEST_F(PluginReloadTest, AnInstallationHoldingTheRegistryStallsOnlyTheRegistrysUsers) {
  const auto dir = f.data_dir() / "plugins" / "demo";
  plugin::test::write_package(dir, plugin::test::package_json("demo"));
  // This is the package's own script, with other text than the `adapter.iife.js` beside the
  // package file, so the response below shows which of the two is served.
  plugin::test::write_file(dir / "dist" / "adapter.iife.js", "main");
  auto peer = paired(ExtensionPeer::DeployAnswer::Loaded);
  // Answers the login check with an empty result under the same request id, so that `check_auth`
  // can end once it gets past the registry.
  peer->set_responder([](const test_peers::Json& m) -> std::vector<std::string> {
    if (m["type"] != "auth.check") return {};
    return {R"({"type":"auth.result","requestId":")" + m["requestId"].get<std::string>() + R"(","results":[]})"};
  });
  // Declared outside the block so that the join comes after the registry guard is gone. Joining
  // inside would wait for a thread that itself waits for the guard.
  std::thread login_check;
  {
    // As an installation holds it, download included.
    auto registry = f.state().plugin_registry->lock();
    ASSERT_TRUE(registry);
    std::atomic<pid_t> login_thread = 0;
    // From here to the join the checks are EXPECTs: an early return would destroy a joinable
    // thread, which ends the process.
    login_check = std::thread([&] {
      login_thread = test_support::this_thread_id();
      (void)f.state().bridge->check_auth({"demo"});
    });
    // The login check has come to the registry and waits there.
    EXPECT_TRUE(
        test_support::eventually([&] { return login_thread != 0 && test_support::thread_sleeps(login_thread); }));
    // The bridge keeps serving plugin scripts, which it reads through the folder.
    test_peers::RawClient client(port());
    client.send("GET /plugins/demo/adapter.iife.js HTTP/1.1\r\n\r\n");
    const auto response = client.read_all();
    EXPECT_TRUE(response.ends_with("\r\n\r\nglobalThis.demo = 'v1';")) << response;
    EXPECT_EQ(peer->count("auth.check"), 0u);
  }
  login_check.join();
  // None while the registry was held and one after it: the check waited for its turn and then went
  // through.
  EXPECT_EQ(peer->count("auth.check"), 1u);
}

TEST(PluginListCommand, ListsInstalledPluginsWithTheirFlags) {
  test_support::AppStateFixture f;
  auto package = plugin::test::package_json("demo");
  package["version"] = "1.2.0";
  plugin::test::write_plugin(f.data_dir() / "plugins", "demo", package);
  {
    // The version comes from the package file and the flag from the registry. The block ends the
    // guard before the list command runs.
    auto registry = f.state().plugin_registry->lock();
    ASSERT_TRUE(registry);
    ASSERT_TRUE((*registry)->set_enabled("demo", false));
  }
  auto listed = commands::plugin::plugin_list(f.state());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, "demo");
  EXPECT_EQ((*listed)[0].version, "1.2.0");
  EXPECT_EQ((*listed)[0].enabled, false);
}

}  // namespace
}  // namespace postwren
