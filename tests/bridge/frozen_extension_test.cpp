// An extension that pairs and then takes nothing more, as a suspended browser does:
// the bridge's writes to it wait, and what is sent its way piles up behind them.
#include <future>
#include <thread>

#include "bridge_fixture.hpp"
#include "raw_websocket.hpp"

namespace postwren::bridge {
namespace {

namespace ws = test_peers::raw_websocket;
using test_peers::RawClient;

constexpr std::size_t kMiB = 1u << 20;

class FrozenExtension : public BridgeTest {
 protected:
  // Pairs with the platform "zhihu" and reads nothing after hello.ok. Its receive
  // buffer is small, so that one large message fills what the sockets hold.
  std::unique_ptr<RawClient> frozen_extension() {
    auto client = std::make_unique<RawClient>(port_, 4096);
    EXPECT_TRUE(ws::upgrade(*client));
    client->send(ws::client_frame(ws::Opcode::Text, ExtensionPeer::hello(kToken, {"zhihu"})));
    EXPECT_EQ(ws::next_text(*client), R"({"type":"hello.ok","protocolVersion":1})");
    return client;
  }

  // Sends `client` a message every 100 ms while it lives, reading nothing still: signs
  // of life, so that the session's silence can end it only while a write waits.
  static std::jthread signs_of_life(RawClient& client) {
    return std::jthread([&client](std::stop_token stop) {
      const std::string pong = ws::client_frame(ws::Opcode::Text, R"({"type":"pong","ts":1})");
      while (!stop.stop_requested() && client.send(pong)) std::this_thread::sleep_for(100ms);
    });
  }

  static infra::publishing::PublishJob article_of(std::size_t bytes) {
    infra::publishing::PublishJob job;
    job.article.title = "Big";
    job.article.markdown = std::string(bytes, 'm');
    job.platform_ids = {"zhihu"};
    return job;
  }
};

// A write that the extension does not take within the inactivity limit ends the
// session, as its silence would between writes: the publish waiting on it fails
// instead of waiting out its own limit (kNever). The extension keeps sending, so its
// silence cannot end the session before the write begins.
TEST_F(FrozenExtension, AWriteItDoesNotTakeEndsTheSession) {
  auto& bridge = start(keep_alive_options(50ms, kNever, 3s));
  auto frozen = frozen_extension();
  const auto alive = signs_of_life(*frozen);
  ASSERT_TRUE(bridge->status().connected);

  auto publishing = std::async(std::launch::async, [&] { return bridge->sync_article(article_of(8 * kMiB)); });
  ASSERT_EQ(publishing.wait_for(test_support::kHangGuard), std::future_status::ready) << "the publish is still waiting";
  EXPECT_EQ(error_of(publishing.get()), "extension-not-connected");
  EXPECT_TRUE(eventually_logged("extension bridge write not taken within 3s, closing session"));
  EXPECT_FALSE(bridge->status().connected);
  // The status event may follow the publish's failure by a moment.
  EXPECT_TRUE(
      eventually([&] { return events("bridge:status").back().find(R"("connected":false)") != std::string::npos; }));
}

// While the session waits on one large write, the messages queued behind it may take
// up the outgoing bound and no more: a request past it fails at once, and says why.
TEST_F(FrozenExtension, RequestsPastTheOutgoingBoundFailAtOnce) {
  auto options = patient_options();
  options.limits.max_outgoing_bytes = kMiB;
  auto& bridge = start(std::move(options));
  auto frozen = frozen_extension();

  auto publishing = std::async(std::launch::async, [&] { return bridge->sync_article(article_of(8 * kMiB)); });
  // The session has taken the job and is writing it.
  ASSERT_TRUE(frozen->read_through(R"({"type":"sync.start")"));
  // An acknowledgement, which this thread queues before it goes on, takes 600 KiB of
  // the bound; a request of 300 KiB still fits behind it, one of 600 KiB no longer
  // does, whichever of the two comes first.
  bridge->send_bridge_ack("sync.result", std::string(600 * 1024, 'j'));
  auto first = std::async(std::launch::async,
                          [&] { return bridge->open_tab("https://a.example/" + std::string(300 * 1024, 'u'), true); });
  const std::string url = "https://a.example/" + std::string(600 * 1024, 'u');
  auto second = std::async(std::launch::async, [&] { return bridge->open_tab(url, true); });
  ASSERT_EQ(second.wait_for(test_support::kHangGuard), std::future_status::ready)
      << "the request waits behind the queue";
  EXPECT_EQ(error_of(second.get()),
            "extension-busy: the extension is not taking the messages already sent to it (outgoing queue full)");
  EXPECT_TRUE(bridge->status().connected);

  // Once the extension is gone, what waited fails as before.
  frozen.reset();
  EXPECT_EQ(error_of(first.get()), "extension-not-connected");
  EXPECT_EQ(error_of(publishing.get()), "extension-not-connected");
}

}  // namespace
}  // namespace postwren::bridge
