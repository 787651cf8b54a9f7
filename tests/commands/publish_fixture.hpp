// A real AppState whose bridge runs on a free port with the installed plugins of its
// data folder and time limits that only a hang reaches, but for the wait for an
// extension (which a test without one waits out), the test extension that pairs with it, and
// the CMS accounts and plugin folders the publishing tests need.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/installed_plugins.hpp"
#include "blog_peer_test.hpp"
#include "commands/app_state_fixture.hpp"
#include "extension_peer.hpp"
#include "infra/accounts.hpp"
#include "plugin/plugin_fixture.hpp"
#include "postwren/build_settings.hpp"
#include "test_support/bridge_tests.hpp"
#include "test_support/eventually.hpp"

namespace postwren::test_support {

using namespace std::chrono_literals;

inline bridge::manager::BridgeTimings publish_bridge_timings() {
  auto timings = patient_bridge_timings();
  timings.ready_wait = kShortLimit;
  return timings;
}

// Loopback blogs and plain HTTP peers come from BlogPeerTest.
class PublishFixture : public test_peers::BlogPeerTest {
 protected:
  explicit PublishFixture(bridge::manager::BridgeTimings timings = publish_bridge_timings())
      : f(true, [timings](commands::SharedPluginRegistry registry, std::filesystem::path plugins_dir) {
          bridge::manager::BridgeOptions options;
          options.plugins = app::installed_plugins(std::move(registry), std::move(plugins_dir));
          options.timings = timings;
          return options;
        }) {
    auto started = f.state().bridge->start(f.app());
    EXPECT_TRUE(started) << started.error();
  }

  std::uint16_t port() { return f.state().bridge->status().port; }

  // A test extension that has paired, offering `capabilities`, and whose built-in
  // adapter deployment was answered, so the session is ready.
  std::unique_ptr<test_peers::ExtensionPeer> paired(const std::vector<std::string>& capabilities) {
    auto peer = test_peers::ExtensionPeer::connect(port());
    EXPECT_TRUE(peer) << peer.error();
    auto hello = (*peer)->pair(build::kDefaultPairingToken, capabilities);
    EXPECT_TRUE(hello && (*hello)["type"] == "hello.ok") << (hello ? hello->text : hello.error());
    EXPECT_TRUE((*peer)->wait_for("script.deploy"));
    EXPECT_TRUE(eventually([&] {
      auto status = f.state().bridge->status();
      return status.connected && status.session == bridge::manager::BridgeSession::Ready;
    }));
    return std::move(*peer);
  }

  void save_account(const std::string& id, const std::string& endpoint, bool enabled = true,
                    const std::string& username = "writer", const std::string& password = "s3cret") {
    infra::accounts::CmsAccount a;
    a.id = id;
    a.name = "Blog " + id;
    a.type = "wordpress";
    a.endpoint = endpoint;
    a.username = username;
    a.password = password;
    a.enabled = enabled;
    auto saved = f.state().accounts.upsert(a);
    ASSERT_TRUE(saved) << saved.error().message();
  }

  // A folder where accounts.json should be: the account file cannot be read.
  void break_account_file() {
    std::filesystem::remove(f.data_dir() / "accounts.json");
    std::filesystem::create_directories(f.data_dir() / "accounts.json");
  }

  std::filesystem::path plugins_dir() const { return f.data_dir() / "plugins"; }

  AppStateFixture f;
};

}  // namespace postwren::test_support
