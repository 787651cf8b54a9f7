// A bridge with few file descriptors under floods of idle connections and of clients
// that never read their answer, and beside a program that needs its descriptors for
// its own files. The bridge runs in a process of its own (bridge_host) whose
// descriptor limit is lowered, so this test process keeps its descriptors.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "extension_peer.hpp"
#include "raw_client.hpp"
#include "raw_websocket.hpp"
#include "test_support/eventually.hpp"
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

// A bridge host with about 135 descriptors: connections in their handshake may take a
// quarter of them, answers being written as many, and a quarter stays free.
class BridgeHost {
 public:
  BridgeHost() : process_({}, {"120"}, BRIDGE_HOST_PATH) {
    const auto ready = process_.read_until("ready ");
    EXPECT_TRUE(ready) << process_.stderr_text();
    if (ready) port_ = static_cast<std::uint16_t>(std::stoi(ready->substr(ready->find(' ') + 1)));
  }

  std::uint16_t port() const { return port_; }
  test_support::HeadlessProcess& process() { return process_; }
  // One command of the host's own file work, and its answer.
  std::string command(const std::string& line) {
    process_.send_line(line);
    return process_.read_line().value_or("<no answer>");
  }
  std::size_t logged(std::string_view needle) const {
    const std::string text = process_.stderr_text();
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
  }

 private:
  test_support::HeadlessProcess process_;
  std::uint16_t port_ = 0;
};

TEST(BridgeDescriptorLimit, AFloodOfIdleConnectionsLeavesRoomForTheExtension) {
  BridgeHost bridge;
  auto& host = bridge.process();
  const auto port = bridge.port();
  ASSERT_NE(port, 0);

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

// Clients that ask for a large plugin file and never read: every one holds its
// connection and the open file while its answer waits. However many come, the program
// keeps descriptors for its own files, and an extension still pairs.
TEST(BridgeDescriptorLimit, ClientsThatNeverReadLeaveTheProgramItsDescriptors) {
  BridgeHost bridge;
  ASSERT_NE(bridge.port(), 0);
  constexpr std::size_t kClients = 200;
  std::vector<std::unique_ptr<RawClient>> flood;
  for (std::size_t i = 0; i < kClients; ++i) {
    flood.push_back(std::make_unique<RawClient>(bridge.port(), 4096));
    ASSERT_TRUE(flood.back()->connected());
    flood.back()->send("GET /plugins/demo/big.js HTTP/1.1\r\n\r\n");
  }
  // All of them have been taken, or the descriptors ran out first.
  EXPECT_TRUE(test_support::eventually([&] {
    return bridge.logged("extension bridge connection from") >= kClients ||
           bridge.logged("extension bridge accept error") > 0;
  }));
  EXPECT_EQ(bridge.command("open 16"), "opened 16");
  EXPECT_TRUE(pairs(bridge.port()));
  EXPECT_GT(bridge.logged("extension bridge dropped the oldest HTTP answer still being written"), 0u);
  EXPECT_EQ(bridge.logged("Too many open files"), 0u) << bridge.process().stderr_text();
}

// While fewer descriptors than the reserve are free, a connection waits in the
// kernel's queue; it is served once the program has closed its files.
TEST(BridgeDescriptorLimit, ConnectionsWaitWhileTheProgramNeedsItsReserve) {
  BridgeHost bridge;
  ASSERT_NE(bridge.port(), 0);
  EXPECT_TRUE(bridge.command("open-all-but 10").starts_with("opened ")) << bridge.process().stderr_text();
  RawClient client(bridge.port());
  ASSERT_TRUE(client.send("GET /adapters.sha256 HTTP/1.1\r\n\r\n"));
  EXPECT_FALSE(client.read_through("\r\n\r\n", 500ms));
  EXPECT_TRUE(bridge.process().wait_for_stderr("extension bridge stops accepting: fewer than"));
  EXPECT_EQ(bridge.command("close"), "closed");
  auto head = client.read_through("\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->starts_with("HTTP/1.1 200 OK\r\n")) << *head;
  EXPECT_TRUE(bridge.process().wait_for_stderr("extension bridge accepts connections again"));
}

}  // namespace
}  // namespace postwren::bridge
