// Rotating the pairing token and restoring the bridge defaults on a running bridge.
#include "bridge/adapter_stub.hpp"
#include "bridge/http_routes.hpp"
#include "bridge_fixture.hpp"
#include "plugin_files.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::bridge {
namespace {

bool is_lower_hex(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST_F(BridgeTest, ARotatedTokenEndsTheSessionAndTheOldTokenNoLongerPairs) {
  auto& bridge = start();
  auto peer = paired_peer();
  auto before = events("bridge:status").size();
  auto first = bridge->rotate_token();
  EXPECT_EQ(first.token.size(), 64u);
  EXPECT_TRUE(is_lower_hex(first.token));
  EXPECT_EQ(first.port, port_);
  EXPECT_EQ(first.ws_url, "ws://127.0.0.1:" + std::to_string(port_));
  EXPECT_EQ(bridge->pairing_info().token, first.token);
  EXPECT_GT(events("bridge:status").size(), before);
  // The paired extension loses its session; the listener keeps running.
  EXPECT_TRUE(peer->wait_closed());
  EXPECT_FALSE(bridge->status().connected);
  EXPECT_FALSE(bridge->status().listen_error);

  auto old = ExtensionPeer::connect(port_);
  ASSERT_TRUE(old) << old.error();
  auto refused = (*old)->pair(kToken);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["type"], "hello.err");
  EXPECT_EQ((*refused)["code"], "invalid-token");
  EXPECT_FALSE(bridge->status().connected);

  auto fresh = ExtensionPeer::connect(port_);
  ASSERT_TRUE(fresh) << fresh.error();
  auto paired = (*fresh)->pair(first.token);
  ASSERT_TRUE(paired);
  EXPECT_EQ((*paired)["type"], "hello.ok");
  EXPECT_TRUE(eventually([&] { return bridge->status().connected; }));

  auto second = bridge->rotate_token();
  EXPECT_NE(second.token, first.token);
  EXPECT_TRUE((*fresh)->wait_closed());
}

// The test bridge listens for its default port on one the system picks, so that the
// move does not depend on what else runs on the machine.
TEST_F(BridgeTest, RestoreDefaultsMovesTheListenerToTheDefaultPort) {
  BridgeOptions options = patient_options();
  options.http_routes = http_routes::route_table(plugin_files(app_.data_dir() / "plugins"));
  auto& bridge = start(std::move(options));
  auto peer = paired_peer();
  auto restored = bridge->restore_defaults();
  ASSERT_TRUE(restored) << restored.error();
  const std::uint16_t moved = restored->port;
  ASSERT_NE(moved, 0);
  EXPECT_EQ(restored->token, build::kDefaultPairingToken);
  EXPECT_EQ(restored->ws_url, "ws://127.0.0.1:" + std::to_string(moved));
  EXPECT_EQ(bridge->status().port, moved);
  EXPECT_FALSE(bridge->status().listen_error);
  // The session went with the old port and token.
  EXPECT_TRUE(peer->wait_closed());
  EXPECT_FALSE(bridge->status().connected);
  // The listener answers on the new port, and no longer on the old one (unless the
  // system happened to pick that one again).
  test_peers::RawClient client(moved);
  ASSERT_TRUE(client.connected());
  client.send("GET /adapters.sha256 HTTP/1.1\r\n\r\n");
  auto answer = client.read_all();
  EXPECT_TRUE(answer.ends_with("\r\n\r\n" + adapter_stub::sha256())) << answer;
  if (moved != port_) {
    EXPECT_FALSE(test_peers::RawClient(port_).connected());
  }

  // With the defaults already in place: no session change, no restart (so the port the
  // system picked stays), one status event.
  auto settled = events("bridge:status").size();
  auto again_peer = ExtensionPeer::connect(moved);
  ASSERT_TRUE(again_peer) << again_peer.error();
  ASSERT_TRUE((*again_peer)->pair(build::kDefaultPairingToken));
  ASSERT_TRUE((*again_peer)->wait_for("script.deploy"));
  // The events of the pairing, of the deploy report and of the deployment's end.
  ASSERT_TRUE(eventually([&] { return events("bridge:status").size() >= settled + 3; }));
  const auto before = events("bridge:status").size();
  ASSERT_TRUE(bridge->restore_defaults());
  EXPECT_EQ(events("bridge:status").size(), before + 1);
  EXPECT_TRUE(bridge->status().connected);
  EXPECT_FALSE((*again_peer)->closed());
  EXPECT_EQ(bridge->status().port, moved);
}

// The one test of the program's real default port, which other programs may want too:
// CTest runs the tests of this suite one at a time (RESOURCE_LOCK), and only a port
// that another program holds excuses a failure.
using RealDefaultPort = BridgeTest;

TEST_F(RealDefaultPort, RestoreDefaultsListensOn17880) {
  BridgeOptions options = patient_options();
  options.default_port = manager::kDefaultPort;
  auto& bridge = start(std::move(options));
  auto restored = bridge->restore_defaults();
  if (!restored) {
    EXPECT_EQ(restored.error(), "bridge bind failed on 127.0.0.1:17880: Address already in use");
    EXPECT_EQ(bridge->status().listen_error, restored.error());
    if (!test_peers::port_bindable(17880)) {
      GTEST_SKIP() << "another program holds 127.0.0.1:17880, so the real default port is not tested";
    }
    FAIL() << "restore_defaults failed although 17880 is free: " << restored.error();
  }
  EXPECT_EQ(restored->port, 17880);
  EXPECT_EQ(restored->ws_url, "ws://127.0.0.1:17880");
  EXPECT_EQ(bridge->status().port, 17880);
  auto on_default = ExtensionPeer::connect(17880);
  ASSERT_TRUE(on_default) << on_default.error();
  auto hello = (*on_default)->pair(build::kDefaultPairingToken);
  ASSERT_TRUE(hello) << hello.error();
  EXPECT_EQ((*hello)["type"], "hello.ok");
}

}  // namespace
}  // namespace postwren::bridge
