// The bridge's records, its state rules and its access rules, without a network.
#include "bridge/manager/state.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/json/text_writer.hpp"
#include "bridge/access.hpp"
#include "bridge/adapter_stub.hpp"
#include "bridge/manager/handle.hpp"
#include "bridge/server/listener.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::bridge {
namespace {

using namespace manager;
using Clock = std::chrono::steady_clock;

// The result is dereferenced unchecked, so the value must be one the writer can write. Comparing
// its text checks the order of the keys along with their values.
std::string compact(const Value& v) { return *base::json::write_compact(v); }

TEST(BridgeStatusRecord, DerivesSessionAndWritesEveryKey) {
  BridgeState state;
  // status takes the time as an argument, so a fixed value lets the test stand exactly on a
  // deadline without sleeping.
  auto now = Clock::now();
  // Values that are not set are written as null and no key is dropped, so a reader finds the same
  // keys in each state.
  EXPECT_EQ(
      compact(to_value(state.status(now))),
      R"({"connected":false,"session":"disconnected","port":17880,"extVersion":null,"protocolVersion":null,)"
      R"("capabilities":[],"adapterReady":false,"adapterSha256":null,"listenError":null,"reconnectRequested":false})");

  state.connected = true;
  state.ext_version = "2.0";
  state.protocol_version = 1;
  state.capabilities = {"zhihu"};
  // A connection without an adapter digest counts as paired only. The digest set below is what
  // turns the session to ready and adapterReady to true; neither is stored by itself.
  EXPECT_EQ(state.status(now).session, BridgeSession::Paired);
  EXPECT_FALSE(state.status(now).adapter_ready);
  state.adapter_sha256 = "ab";
  // A listen error is reported next to the session and does not lower it from ready.
  state.listen_error = "bridge bind failed on 127.0.0.1:1: x";
  EXPECT_EQ(compact(to_value(state.status(now))),
            R"({"connected":true,"session":"ready","port":17880,"extVersion":"2.0","protocolVersion":1,)"
            R"("capabilities":["zhihu"],"adapterReady":true,"adapterSha256":"ab",)"
            R"("listenError":"bridge bind failed on 127.0.0.1:1: x","reconnectRequested":false})");

  // The reconnect request counts only strictly before its deadline.
  state.reconnect_deadline = now;
  EXPECT_FALSE(state.status(now).reconnect_requested);
  EXPECT_TRUE(state.status(now - std::chrono::milliseconds(1)).reconnect_requested);
}

TEST(BridgeStatusRecord, SessionNamesAndOtherRecords) {
  // The two names differ in case: json_name gives the lower-case form that the status record
  // carries, display_name the capitalised one.
  EXPECT_EQ(json_name(BridgeSession::Paired), "paired");
  EXPECT_EQ(display_name(BridgeSession::Paired), "Paired");
  EXPECT_EQ(json_name(BridgeSession::Connecting), "connecting");
  EXPECT_EQ(display_name(BridgeSession::Degraded), "Degraded");
  EXPECT_EQ(compact(to_value(PairingInfo{17880, "t", "ws://127.0.0.1:17880"})),
            R"({"port":17880,"token":"t","wsUrl":"ws://127.0.0.1:17880"})");
  EXPECT_EQ(compact(to_value(PageInfo{"-5", "", "u"})), R"({"targetId":"-5","title":"","url":"u"})");
}

TEST(BridgeStateRules, NewTokensAndDroppedSessions) {
  auto a = BridgeState::new_token();
  auto b = BridgeState::new_token();
  // Sixty-four lower-case hex digits, two to a byte, stand for 32 bytes.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);

  BridgeState state;
  int wakes = 0;
  state.outgoing = std::make_shared<server::Outbox>(1024, [&] { ++wakes; });
  // A second owner keeps the outbox within reach below, whatever disconnect_session does with the
  // state's own pointer.
  auto outgoing = state.outgoing;
  state.connected = true;
  state.epoch = 3;
  state.capabilities = {"x"};
  state.adapter_sha256 = "d";
  state.current_job_id = "j";
  // The state holds the sending end, as it would for a pending request, and the test keeps the
  // receiving end in place of the waiting caller.
  auto [sender, receiver] = make_reply_slot<PageInfo>();
  state.pending_tabs.emplace("r", std::move(sender));
  // The callback runs only for a wake that was armed. The outbox is open and empty here, so arming
  // succeeds, and the disconnect must then fire it exactly once.
  EXPECT_TRUE(outgoing->arm_wake());
  state.disconnect_session();
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(outgoing->send(protocol::ServerMessage{protocol::ServerMessage::PagesList{"r"}}),
            server::Outbox::Sent::Closed);
  EXPECT_FALSE(state.connected);
  EXPECT_TRUE(state.capabilities.empty());
  EXPECT_FALSE(state.adapter_sha256);
  // Waiters, the epoch and the current job stay for the session's teardown.
  EXPECT_EQ(state.epoch, 3u);
  EXPECT_EQ(state.current_job_id, "j");
  // disconnect_session leaves the waiter unanswered; it takes the separate fail_waiters call to
  // give it an error.
  ASSERT_EQ(state.pending_tabs.size(), 1u);
  state.fail_waiters("extension-not-connected");
  // No waiting is needed, because fail_waiters has already put the error into the slot. It arrives
  // as a Reply that holds an error, which is a different outcome from a closed slot.
  auto outcome = receiver.wait_for(std::chrono::milliseconds(0));
  ASSERT_TRUE(std::holds_alternative<Reply<PageInfo>>(outcome));
  EXPECT_EQ(std::get<Reply<PageInfo>>(outcome).error(), "extension-not-connected");
}

TEST(BridgeStateRules, ReplacedWaitersCloseTheirSlot) {
  WaiterMap<PendingDeploy> waiters;
  auto [first, first_receiver] = make_reply_slot<DeployReport>();
  auto [second, second_receiver] = make_reply_slot<DeployReport>();
  waiters.insert_or_assign("s", std::move(first));
  // Assigning over the key destroys the first sender, and a slot whose sender goes away without a
  // reply reports itself closed.
  waiters.insert_or_assign("s", std::move(second));
  EXPECT_TRUE(std::holds_alternative<SlotClosed>(first_receiver.wait_for(std::chrono::milliseconds(0))));
  // The second sender is still in the map and has sent nothing, so its receiver runs out of time
  // instead of finding the slot closed.
  EXPECT_TRUE(std::holds_alternative<SlotTimedOut>(second_receiver.wait_for(std::chrono::milliseconds(1))));
}

TEST(BridgeOutbox, DrainsBeforeReportingClosed) {
  server::Outbox outbox(1024, [] {});
  EXPECT_EQ(outbox.send(protocol::ServerMessage{protocol::ServerMessage::PagesList{"1"}}),
            server::Outbox::Sent::Queued);
  outbox.close();
  std::string frame;
  // Closing stops new frames but keeps the queued one, so Closed is reported only after the last
  // frame has been taken.
  EXPECT_EQ(outbox.take(frame), server::Outbox::Next::Message);
  EXPECT_EQ(frame, R"({"type":"pages.list","requestId":"1"})");
  EXPECT_EQ(outbox.take(frame), server::Outbox::Next::Closed);
  // Arming fails on a closed outbox, which tells the caller not to sleep for a wake that would not
  // come.
  EXPECT_FALSE(outbox.arm_wake());
}

// The bound counts the frames waiting, not the one taken: what the session has taken
// makes room, and a frame of any size may wait alone.
TEST(BridgeOutbox, RefusesFramesPastItsBound) {
  using Sent = server::Outbox::Sent;
  server::Outbox outbox(100, [] {});
  std::string taken;
  // 300 bytes pass a bound of 100 because nothing else is waiting. With them in the queue even one
  // more byte is refused.
  EXPECT_EQ(outbox.send_frame(std::string(300, 'a')), Sent::Queued);
  EXPECT_EQ(outbox.send_frame("b"), Sent::Full);
  ASSERT_EQ(outbox.take(taken), server::Outbox::Next::Message);
  EXPECT_EQ(taken.size(), 300u);
  EXPECT_EQ(outbox.send_frame(std::string(60, 'c')), Sent::Queued);
  // 60 and 40 make exactly 100, which still fits; the single byte after them would make 101.
  EXPECT_EQ(outbox.send_frame(std::string(40, 'd')), Sent::Queued);
  EXPECT_EQ(outbox.send_frame("e"), Sent::Full);
  ASSERT_EQ(outbox.take(taken), server::Outbox::Next::Message);
  // Taking the 60 left 40 waiting, so another 60 fills the queue to exactly 100 again.
  EXPECT_EQ(outbox.send_frame(std::string(60, 'f')), Sent::Queued);
  EXPECT_EQ(outbox.send_frame("g"), Sent::Full);
  outbox.close();
  // The queue is still full at this point, but a closed outbox answers Closed and not Full.
  EXPECT_EQ(outbox.send_frame("h"), Sent::Closed);
}

TEST(BridgeHandle, NormalisesPortAndToken) {
  struct Case {
    std::uint16_t port;
    std::string token;
    std::uint16_t want_port;
    std::string want_token;
  };
  // Port 0 and a token of nothing but white space, also outside ASCII, count as not given and take
  // the defaults. Any other token is kept to the letter: the spaces around "keep me" stay.
  const Case cases[] = {
      {0, "", 17880, std::string(build::kDefaultPairingToken)},
      {0, " \t\xE3\x80\x80", 17880, std::string(build::kDefaultPairingToken)},
      {18000, " keep me ", 18000, " keep me "},
  };
  for (const auto& c : cases) {
    // The handle is only created and not started, so its pairing data must be complete before
    // anything listens.
    auto bridge = ExtensionBridgeHandle::create(c.port, c.token);
    auto info = bridge->pairing_info();
    EXPECT_EQ(info.port, c.want_port);
    EXPECT_EQ(info.token, c.want_token);
    EXPECT_EQ(info.ws_url, "ws://127.0.0.1:" + std::to_string(c.want_port));
    auto status = bridge->status();
    EXPECT_FALSE(status.connected);
    EXPECT_EQ(status.session, BridgeSession::Disconnected);
  }
}

TEST(BridgeAccess, TokensAndOrigins) {
  EXPECT_TRUE(access::tokens_match("abc", "abc"));
  EXPECT_FALSE(access::tokens_match("abc", "abd"));
  // Tokens are compared exactly and never trimmed, so a trailing space is a mismatch.
  EXPECT_FALSE(access::tokens_match("abc", "abc "));
  EXPECT_FALSE(access::tokens_match("", "a"));
  // Web origins are refused whatever the case of their scheme or their port, and so is "null",
  // even after a space.
  for (std::string_view refused : {"http://evil.example", "https://x.example:8443", "HTTPS://X", "null", " null"}) {
    EXPECT_TRUE(access::is_refused_origin(refused)) << refused;
  }
  // Extension schemes pass, and so does an empty origin.
  for (std::string_view passes : {"chrome-extension://abcdef", "moz-extension://1-2", "safari-web-extension://x", ""}) {
    EXPECT_FALSE(access::is_refused_origin(passes)) << passes;
  }
}

TEST(BridgeRouting, OnlyGetAndPostForBridgePathsGoToHttp) {
  struct Case {
    std::string head;
    bool http;
  };
  // Routing needs an upper-case GET or POST and a bridge path in the head. The head may be cut
  // short: "GET /adapters.sha256" is enough without a line end, while "GET /adap" does not yet
  // hold a whole marker and is not sent to HTTP.
  const Case cases[] = {
      {"GET /adapters.iife.js HTTP/1.1\r\n", true},
      {"POST /__postwren/bridge/sync HTTP/1.1\r\n", true},
      {"GET /plugins/demo HTTP/1.1\r\n", true},
      {"GET /adapters.sha256", true},
      {"GET / HTTP/1.1\r\nX-Note: /plugins/\r\n", true},  // a marker anywhere counts
      {"GET / HTTP/1.1\r\nUpgrade: websocket\r\n", false},
      {"PUT /plugins/demo HTTP/1.1\r\n", false},
      {"get /adapters.sha256 HTTP/1.1\r\n", false},
      {"GET", false},
      {"GET /adap", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(server::should_route_http(c.head), c.http) << c.head;
}

TEST(AdapterStub, DigestIsTheScriptsSha256) {
  // The digest is computed anew from the script, so a script changed without its digest fails
  // here.
  EXPECT_EQ(adapter_stub::sha256(), base::digest::sha256_hex(adapter_stub::script()));
  EXPECT_EQ(adapter_stub::sha256().size(), 64u);
  EXPECT_NE(adapter_stub::script().find("__postwrensync_registry"), std::string_view::npos);
}

}  // namespace
}  // namespace postwren::bridge
