// Pairing and the extension session against the test extension on loopback.
#include "bridge/adapter_stub.hpp"
#include "bridge_fixture.hpp"
#include "raw_websocket.hpp"

namespace postwren::bridge {
namespace {

TEST_F(BridgeTest, PairsByTokenAndShowsInStatusAndEvents) {
  auto& bridge = start();
  auto peer = ExtensionPeer::connect(port_);
  ASSERT_TRUE(peer) << peer.error();
  auto answer = (*peer)->pair(kToken, {"zhihu"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->text, R"({"type":"hello.ok","protocolVersion":1})");

  auto status = bridge->status();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.session, manager::BridgeSession::Ready);
  EXPECT_EQ(status.ext_version, "1.0.0");
  EXPECT_EQ(status.protocol_version, 1u);
  EXPECT_EQ(status.capabilities, std::vector<std::string>{"zhihu"});
  EXPECT_EQ(status.adapter_sha256, adapter_stub::sha256());
  EXPECT_TRUE(eventually([&] { return events("bridge:status").size() >= 2; }));
  EXPECT_NE(events("bridge:status")[1].find(R"("connected":true,"session":"ready")"), std::string::npos);

  // The built-in adapter is deployed without code.
  auto deploy = (*peer)->wait_for("script.deploy");
  ASSERT_TRUE(deploy);
  EXPECT_EQ(deploy->text, R"({"type":"script.deploy","scriptId":"adapters-iife","kind":"adapter","sha256":")" +
                              adapter_stub::sha256() + R"("})");

  // Pings go out at once and then with every tick; the extension's pongs keep it alive.
  EXPECT_TRUE((*peer)->wait_for("ping"));
  EXPECT_TRUE(eventually([&] { return (*peer)->count("ping") >= 5; }));
  EXPECT_TRUE(bridge->status().connected);

  (*peer)->close();
  EXPECT_TRUE(eventually([&] {
    return events("bridge:status").back().find(R"("connected":false,"session":"disconnected")") != std::string::npos;
  }));
  EXPECT_FALSE(bridge->status().connected);
  EXPECT_FALSE(logged("extension bridge session ended"));
}

TEST_F(BridgeTest, RefusedHellosAnswerWithTheirCodeAndLeaveTheStateAlone) {
  auto options = patient_options();
  options.timings.tabs = kShortLimit;
  auto& bridge = start(std::move(options));
  auto kept = paired_peer();
  auto events_before = events("bridge:status").size();
  struct Case {
    std::string hello;
    std::string answer;
    std::string ended;
  };
  const Case cases[] = {
      {ExtensionPeer::hello("wrong-token"),
       R"({"type":"hello.err","code":"invalid-token","message":"pairing token mismatch"})", "invalid-token"},
      {ExtensionPeer::hello(std::string(kToken) + " "),
       R"({"type":"hello.err","code":"invalid-token","message":"pairing token mismatch"})", "invalid-token"},
      {ExtensionPeer::hello(kToken, {}, 2),
       R"({"type":"hello.err","code":"protocol-mismatch","message":"extension protocol 2, desktop expects 1"})",
       "protocol-mismatch"},
      {R"({"type":"pong","ts":1})",
       R"({"type":"hello.err","code":"expected-hello","message":"first message must be hello"})", "expected-hello"},
  };
  for (const auto& c : cases) {
    auto peer = ExtensionPeer::connect(port_);
    ASSERT_TRUE(peer);
    (*peer)->send_text(c.hello);
    auto answer = (*peer)->wait_for("hello.err");
    ASSERT_TRUE(answer) << c.hello;
    EXPECT_EQ(answer->text, c.answer);
    EXPECT_TRUE((*peer)->wait_closed());
    EXPECT_TRUE(eventually_logged("extension bridge session ended: " + c.ended));
  }
  // The running session is untouched and nothing was announced.
  EXPECT_TRUE(bridge->status().connected);
  EXPECT_EQ(events("bridge:status").size(), events_before);
  auto tab = bridge->open_tab("https://a.example/", true);
  EXPECT_FALSE(tab);  // the kept extension has no responder: it stays silent
  EXPECT_EQ(error_of(tab), "tabs.create timeout");
  EXPECT_TRUE(kept->wait_for("tabs.create"));
}

TEST_F(BridgeTest, FirstFramesThatAreNoHelloEndTheConnection) {
  start();
  struct Case {
    std::function<void(ExtensionPeer&)> send;
    std::string ended;
  };
  const Case cases[] = {
      {[](ExtensionPeer& p) { p.send_binary("\x01\x02\x03"); }, "expected-hello-text, got Binary(3 bytes)"},
      {[](ExtensionPeer& p) { p.send_pong("hi"); }, "expected-hello-text, got Pong(\"hi\")"},
      {[](ExtensionPeer& p) { p.close(); }, "expected-hello-text, got Close(1000 \"\")"},
      {[](ExtensionPeer& p) { p.drop(); }, "connection-closed-before-hello"},
      {[](ExtensionPeer& p) { p.send_text("{not json"); }, "hello parse: key must be a string at line 1 column 2"},
      {[](ExtensionPeer& p) { p.send_text(R"({"type":"hello","token":"t"})"); },
       "hello parse: missing field `extVersion` at line 1 column 28"},
  };
  for (const auto& c : cases) {
    auto peer = ExtensionPeer::connect(port_);
    ASSERT_TRUE(peer);
    c.send(**peer);
    EXPECT_TRUE(eventually_logged("extension bridge session ended: " + c.ended)) << c.ended;
    EXPECT_TRUE((*peer)->wait_closed()) << c.ended;
  }
  EXPECT_FALSE((*bridge_)->status().connected);
}

TEST_F(BridgeTest, NoFirstFrameWithinTheHelloLimitEndsTheConnection) {
  auto options = patient_options();
  options.timings.connection.hello = kShortLimit;
  start(std::move(options));
  auto peer = ExtensionPeer::connect(port_);
  ASSERT_TRUE(peer);
  EXPECT_TRUE(eventually_logged("extension bridge session ended: hello-timeout"));
  EXPECT_TRUE((*peer)->wait_closed());
}

TEST_F(BridgeTest, APingAsFirstFrameIsAnsweredAndRefused) {
  start();
  auto peer = ExtensionPeer::connect(port_);
  ASSERT_TRUE(peer);
  (*peer)->send_ping("p");
  EXPECT_TRUE(eventually([&] { return (*peer)->pongs_received() == 1; }));
  EXPECT_TRUE((*peer)->wait_closed());
  EXPECT_TRUE(eventually_logged("extension bridge session ended: expected-hello"));
}

// A hello in fragments with a ping or a pong between them pairs: the control frame is
// answered or ignored. Many rounds, the frames in one write or one by one, so that a
// callback left on a stream that is gone would show under the address sanitizer.
TEST_F(BridgeTest, ControlFramesInsideAFragmentedHelloLeaveThePairingAlone) {
  namespace ws = test_peers::raw_websocket;
  start();
  const std::string hello = ExtensionPeer::hello(kToken);
  const std::string first = hello.substr(0, 12);
  const std::string rest = hello.substr(12);
  for (ws::Opcode control : {ws::Opcode::Ping, ws::Opcode::Pong}) {
    for (bool one_write : {true, false}) {
      for (int round = 0; round < 20; ++round) {
        test_peers::RawClient client(port_);
        ASSERT_TRUE(ws::upgrade(client));
        const std::string frames[] = {ws::client_frame(ws::Opcode::Text, first, false), ws::client_frame(control, "c"),
                                      ws::client_frame(ws::Opcode::Continuation, rest)};
        if (one_write) {
          client.send(frames[0] + frames[1] + frames[2]);
        } else {
          for (const auto& frame : frames) {
            client.send(frame);
            std::this_thread::sleep_for(1ms);
          }
        }
        ASSERT_EQ(ws::next_text(client), R"({"type":"hello.ok","protocolVersion":1})")
            << "control " << static_cast<int>(control) << ", one write " << one_write << ", round " << round;
      }
    }
  }
  EXPECT_FALSE(logged("extension bridge session ended: expected-hello"));
  auto peer = paired_peer();
  EXPECT_TRUE((*bridge_)->status().connected);
}

// Ticks come slower than the pong limit, so a ping goes unanswered past it; no other
// limit can end the session.
TEST_F(BridgeTest, KeepAliveClosesASessionThatAnswersNoPing) {
  auto& bridge = start(keep_alive_options(200ms, 120ms, kNever));
  // Silence, and WebSocket pongs, which are no sign of life.
  for (bool send_pongs : {false, true}) {
    capture_ = std::make_shared<base::log::CaptureSink>();
    base::log::install(base::log::Filter{}, {capture_});
    auto peer = peer_paired_only({.answer_pings = false});
    for (int i = 0; send_pongs && i < 10 && !peer->closed(); ++i) {
      peer->send_pong("x");
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(peer->wait_closed()) << send_pongs;
    EXPECT_TRUE(eventually([&] { return !bridge->status().connected; }));
    EXPECT_TRUE(eventually_logged("extension bridge pong timeout (120ms), closing session")) << send_pongs;
  }
}

TEST_F(BridgeTest, InactivityClosesASessionWhosePingsNeverGoStale) {
  // Ticks come far faster than the pong limit, so every ping replaces the last one.
  start(keep_alive_options(30ms, kNever, 300ms));
  auto peer = peer_paired_only({.answer_pings = false});
  EXPECT_TRUE(peer->wait_closed());
  EXPECT_TRUE(eventually_logged("extension bridge client inactive for 300ms, closing session"));
}

// WebSocket pings and text frames that are no message are signs of life. Each round
// sends one of each and waits for the ping's pong, which the session answers only once
// it has taken the text before it; so the bridge sees one sign of life per round, at a
// small fraction of its inactivity limit (one a busy machine does not reach between two
// rounds), and the session outlives that limit twice.
TEST_F(BridgeTest, WebSocketPingsAndBadMessagesKeepTheSession) {
  constexpr auto kInactivity = 2s;
  start(keep_alive_options(30ms, kNever, kInactivity));
  auto peer = peer_paired_only({.answer_pings = false});
  const auto until = std::chrono::steady_clock::now() + 2 * kInactivity;
  for (std::size_t round = 1; std::chrono::steady_clock::now() < until; ++round) {
    peer->send_text(R"({"type":"nonsense"})");
    peer->send_ping("alive");
    ASSERT_TRUE(eventually([&] { return peer->pongs_received() >= round || peer->closed(); }));
    ASSERT_FALSE(peer->closed()) << "closed after " << round << " rounds";
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE((*bridge_)->status().connected);
  EXPECT_TRUE(logged("bridge bad client message: unknown variant `nonsense`"));
}

TEST_F(BridgeTest, ASecondExtensionReplacesTheFirst) {
  auto& bridge = start();
  auto first = paired_peer({}, {"a"});
  auto second = paired_peer({}, {"b"});
  EXPECT_TRUE(logged("extension bridge replacing existing session (stale or duplicate hello)"));
  EXPECT_TRUE(first->wait_closed());
  EXPECT_TRUE(eventually_logged("extension bridge ignore stale disconnect (epoch 1, current 2)"));
  auto status = bridge->status();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.capabilities, std::vector<std::string>{"b"});

  second->set_responder([](const Json& m) -> std::vector<std::string> {
    if (m["type"] != "tabs.create") return {};
    return {R"({"type":"tabs.result","requestId":")" + m["requestId"].get<std::string>() +
            R"(","ok":true,"tabId":7,"url":"u"})"};
  });
  auto tab = bridge->open_tab("u", false);
  ASSERT_TRUE(tab) << tab.error();
  EXPECT_EQ(tab->target_id, "7");
}

TEST_F(BridgeTest, AMessageOverTheSizeLimitEndsTheSession) {
  auto options = patient_options();
  options.limits.max_message_bytes = 64 * 1024;
  auto& bridge = start(std::move(options));
  auto peer = paired_peer();
  std::string big = R"({"type":"pong","ts":1,"pad":")" + std::string(100 * 1024, 'x') + "\"}";
  peer->send_text(big);
  EXPECT_TRUE(peer->wait_closed());
  // The WebSocket layer refuses it with close code 1009; the read then ends as an
  // error or as a close, whichever the peer's answer makes it.
  EXPECT_TRUE(eventually([&] { return !bridge->status().connected; }));
  // The bridge serves the next extension.
  auto next = paired_peer();
  EXPECT_TRUE(bridge->status().connected);
}

// Until its token is checked, a stranger's message costs no more than a hello: a
// longer one ends the connection as soon as that much has come, with nothing sent
// back, whatever it holds. Once paired, messages may be as long as articles need.
TEST_F(BridgeTest, BeforePairingAMessageMayBeNoLongerThanAHello) {
  namespace ws = test_peers::raw_websocket;
  auto& bridge = start();
  constexpr std::size_t cap = server::kHelloMessageMaxBytes;
  const std::string shortest = ExtensionPeer::hello(kToken, {}, 1, "");
  auto hello_of_size = [&](std::size_t size) {
    return ExtensionPeer::hello(kToken, {}, 1, std::string(size - shortest.size(), 'v'));
  };
  ASSERT_EQ(hello_of_size(cap).size(), cap);
  struct Case {
    const char* name;
    std::string frames;
  };
  const Case cases[] = {
      {"a hello one byte too long", ws::client_frame(ws::Opcode::Text, hello_of_size(cap + 1))},
      {"the first MiB of a 63 MiB frame",
       ws::client_frame_head(ws::Opcode::Text, 63u << 20) + std::string(1u << 20, ' ')},
  };
  for (const auto& c : cases) {
    capture_ = std::make_shared<base::log::CaptureSink>();
    base::log::install(base::log::Filter{}, {capture_});
    test_peers::RawClient client(port_);
    ASSERT_TRUE(ws::upgrade(client)) << c.name;
    client.send(c.frames);  // may fail: the bridge closes the connection while it comes
    EXPECT_EQ(client.read_all(), "") << c.name;
    EXPECT_TRUE(client.closed_by_server()) << c.name;
    EXPECT_TRUE(eventually_logged("extension bridge session ended: hello parse: message larger than " +
                                  std::to_string(cap) + " bytes"))
        << c.name;
  }
  EXPECT_FALSE(bridge->status().connected);

  auto peer = ExtensionPeer::connect(port_);
  ASSERT_TRUE(peer);
  (*peer)->send_text(hello_of_size(cap));
  ASSERT_TRUE((*peer)->wait_for("hello.ok"));
  const std::string title(100 * 1024, 't');
  (*peer)->set_responder([&](const Json& m) -> std::vector<std::string> {
    if (m["type"] != "tabs.create") return {};
    return {R"({"type":"tabs.result","requestId":")" + m["requestId"].get<std::string>() +
            R"(","ok":true,"tabId":7,"url":"u","title":")" + title + R"("})"};
  });
  auto tab = bridge->open_tab("u", false);
  ASSERT_TRUE(tab) << tab.error();
  EXPECT_EQ(tab->title, title);
}

TEST_F(BridgeTest, DeployReportsRefreshOrKeepTheAdapterState) {
  auto& bridge = start();
  auto refused = paired_peer({.deploy = ExtensionPeer::DeployAnswer::NotLoaded}, {"x"});
  EXPECT_TRUE(eventually_logged("built-in adapter stub deploy loaded=false (ext sha=Some(\"" + adapter_stub::sha256() +
                                "\"), want="));
  EXPECT_TRUE(logged("built-in adapter stub deployStatus loaded=false; session stays ready (plugin-only)"));
  EXPECT_TRUE(bridge->status().adapter_ready);
  EXPECT_EQ(bridge->status().capabilities, std::vector<std::string>{"x"});

  // A loaded report replaces the capabilities when it names some, and the digest.
  refused->send_text(R"({"type":"script.deployStatus","scriptId":"adapters-iife","sha256":"ff","loaded":true,)"
                     R"("capabilities":["y","z"]})");
  EXPECT_TRUE(eventually([&] { return bridge->status().adapter_sha256 == "ff"; }));
  EXPECT_EQ(bridge->status().capabilities, (std::vector<std::string>{"y", "z"}));
  refused->send_text(R"({"type":"script.deployStatus","scriptId":"adapters-iife","loaded":true,"capabilities":[]})");
  // The session answers a ping only once it has taken the frames before it.
  const auto pongs = refused->pongs_received();
  refused->send_ping("after the report");
  ASSERT_TRUE(eventually([&] { return refused->pongs_received() > pongs; }));
  EXPECT_EQ(bridge->status().capabilities, (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(bridge->status().adapter_sha256, "ff");
}

TEST_F(BridgeTest, TheDigestOfARefusedDeployIsLoggedEscaped) {
  start();
  auto peer = paired_peer({.deploy = ExtensionPeer::DeployAnswer::Silent});
  ASSERT_TRUE(peer->wait_for("script.deploy"));
  // A quote and a line feed from the extension stay inside the one log line.
  peer->send_text(R"({"type":"script.deployStatus","scriptId":"adapters-iife","sha256":"a\"b\nc","loaded":false})");
  EXPECT_TRUE(eventually_logged(R"(built-in adapter stub deploy loaded=false (ext sha=Some("a\"b\nc"), want=)"));
}

TEST_F(BridgeTest, AnUnansweredDeployIsLoggedAndTheSessionStaysReady) {
  auto options = patient_options();
  options.timings.deploy = kShortLimit;
  auto& bridge = start(std::move(options));
  auto peer = paired_peer({.deploy = ExtensionPeer::DeployAnswer::Silent});
  EXPECT_TRUE(eventually_logged("built-in adapter stub deploy error: deploy timeout; plugin sync unaffected"));
  EXPECT_TRUE(bridge->status().adapter_ready);
}

}  // namespace
}  // namespace postwren::bridge
