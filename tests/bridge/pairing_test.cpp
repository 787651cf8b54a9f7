// Rotating the pairing token and restoring the bridge defaults on a running bridge.
#include "bridge/http_routes.hpp"
#include "bridge_fixture.hpp"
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
  auto first = bridge.rotate_token();
  EXPECT_EQ(first.token.size(), 64u);
  EXPECT_TRUE(is_lower_hex(first.token));
  EXPECT_EQ(first.port, port_);
  EXPECT_EQ(first.ws_url, "ws://127.0.0.1:" + std::to_string(port_));
  EXPECT_EQ(bridge.pairing_info().token, first.token);
  EXPECT_GT(events("bridge:status").size(), before);
  // The paired extension loses its session; the listener keeps running.
  EXPECT_TRUE(peer->wait_closed());
  EXPECT_FALSE(bridge.status().connected);
  EXPECT_FALSE(bridge.status().listen_error);

  auto old = ExtensionPeer::connect(port_);
  ASSERT_TRUE(old) << old.error();
  auto refused = (*old)->pair(kToken);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["type"], "hello.err");
  EXPECT_EQ((*refused)["code"], "invalid-token");
  EXPECT_FALSE(bridge.status().connected);

  auto fresh = ExtensionPeer::connect(port_);
  ASSERT_TRUE(fresh) << fresh.error();
  auto paired = (*fresh)->pair(first.token);
  ASSERT_TRUE(paired);
  EXPECT_EQ((*paired)["type"], "hello.ok");
  EXPECT_TRUE(eventually([&] { return bridge.status().connected; }));

  auto second = bridge.rotate_token();
  EXPECT_NE(second.token, first.token);
  EXPECT_TRUE((*fresh)->wait_closed());
}

TEST_F(BridgeTest, RestoreDefaultsMovesTheListenerTo17880) {
  BridgeOptions options = fast_options();
  options.http_routes = http_routes::route_table(app_.data_dir() / "plugins");
  auto& bridge = start(std::move(options));
  auto peer = paired_peer();
  auto restored = bridge.restore_defaults();
  if (!restored) {
    // Only a port that another process holds excuses the failure.
    EXPECT_NE(restored.error().find("127.0.0.1:17880"), std::string::npos) << restored.error();
    EXPECT_EQ(bridge.status().listen_error, restored.error());
    EXPECT_EQ(bridge.pairing_info().port, 17880);
    EXPECT_EQ(bridge.pairing_info().token, build::kDefaultPairingToken);
    if (!test_peers::port_bindable(17880)) GTEST_SKIP() << "127.0.0.1:17880 is taken by another process: " << restored.error();
    FAIL() << "restore_defaults failed although 17880 is free: " << restored.error();
  }
  EXPECT_EQ(restored->port, 17880);
  EXPECT_EQ(restored->token, build::kDefaultPairingToken);
  EXPECT_EQ(restored->ws_url, "ws://127.0.0.1:17880");
  EXPECT_EQ(bridge.status().port, 17880);
  EXPECT_FALSE(bridge.status().listen_error);
  // The session went with the old port and token.
  EXPECT_TRUE(peer->wait_closed());
  EXPECT_FALSE(bridge.status().connected);
  // The listener answers on 17880 and no longer on the old port.
  test_peers::RawClient client(17880);
  ASSERT_TRUE(client.connected());
  client.send("GET /adapters.sha256 HTTP/1.1\r\n\r\n");
  auto answer = client.read_all();
  EXPECT_TRUE(answer.ends_with("\r\n\r\n" + ExtensionBridgeHandle::adapter_bundle_sha256())) << answer;
  EXPECT_FALSE(test_peers::RawClient(port_).connected());
  // With the defaults already in place: no session change, no restart, one status event.
  auto again_peer = ExtensionPeer::connect(17880);
  ASSERT_TRUE(again_peer) << again_peer.error();
  ASSERT_TRUE((*again_peer)->pair(build::kDefaultPairingToken));
  ASSERT_TRUE(eventually([&] { return bridge.status().connected; }));
  ASSERT_TRUE((*again_peer)->wait_for("script.deploy"));
  std::this_thread::sleep_for(100ms);
  auto before = events("bridge:status").size();
  ASSERT_TRUE(bridge.restore_defaults());
  EXPECT_EQ(events("bridge:status").size(), before + 1);
  EXPECT_TRUE(bridge.status().connected);
  EXPECT_FALSE((*again_peer)->closed());
}

}  // namespace
}  // namespace postwren::bridge
