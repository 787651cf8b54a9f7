// A flood of idle connections against a bridge with few file descriptors, which made
// accept fail with "Too many open files" and ended the listener for good. The bridge
// runs in a process of its own (bridge_host) whose descriptor limit is lowered, so
// this test process keeps its descriptors.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "extension_peer.hpp"
#include "raw_client.hpp"
#include "raw_websocket.hpp"
#include "test_support/process.hpp"

namespace postwren::bridge {
namespace {

using namespace std::chrono_literals;
using test_peers::ExtensionPeer;
using test_peers::RawClient;
namespace ws = test_peers::raw_websocket;

constexpr std::string_view kToken = "test-pairing-token";

// Pairs by hand, with a deadline for every step.
bool pairs(std::uint16_t port) {
  RawClient client(port);
  if (!client.connected() || !ws::upgrade(client)) return false;
  client.send(ws::client_frame(ws::Opcode::Text, ExtensionPeer::hello(kToken)));
  return ws::next_text(client) == R"({"type":"hello.ok","protocolVersion":1})";
}

nlohmann::json status(std::uint16_t port) {
  RawClient client(port);
  client.send("GET /__postwren/bridge/status HTTP/1.1\r\nX-PostWren-Bridge-Token: " + std::string(kToken) + "\r\n\r\n");
  std::string answer = client.read_all();
  auto body = answer.find("\r\n\r\n");
  return nlohmann::json::parse(body == std::string::npos ? "null" : answer.substr(body + 4), nullptr, false);
}

TEST(BridgeDescriptorLimit, AFloodOfIdleConnectionsLeavesRoomForTheExtension) {
  // About 135 descriptors: connections in their handshake may take a quarter of them.
  test_support::HeadlessProcess host({}, {"120"}, BRIDGE_HOST_PATH);
  const auto ready = host.read_until("ready ");
  ASSERT_TRUE(ready) << host.stderr_text();
  const auto port = static_cast<std::uint16_t>(std::stoi(ready->substr(ready->find(' ') + 1)));

  std::vector<std::unique_ptr<RawClient>> flood;
  for (int i = 0; i < 200; ++i) {
    flood.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(flood.back()->connected());
  }
  // The oldest idle connections make room: an extension pairs while the flood holds on.
  EXPECT_TRUE(pairs(port)) << host.stderr_text();
  EXPECT_TRUE(host.wait_for_stderr("extension bridge dropped the oldest connection still in its handshake"));
  EXPECT_EQ(host.stderr_text().find("extension bridge accept error"), std::string::npos) << host.stderr_text();
  EXPECT_TRUE(flood.front()->closed_by_server());

  flood.clear();
  auto peer = ExtensionPeer::connect(port);
  ASSERT_TRUE(peer) << peer.error();
  auto answer = (*peer)->pair(kToken);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["type"], "hello.ok");
  auto now = status(port);
  EXPECT_EQ(now["connected"], true) << now.dump();
  EXPECT_TRUE(now["listenError"].is_null()) << now.dump();

  peer->reset();
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.stderr_text();
}

}  // namespace
}  // namespace postwren::bridge
