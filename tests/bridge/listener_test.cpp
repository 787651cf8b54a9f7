// The loopback listener: binding, listen and accept errors, the bound on connections
// in their handshake, routing between HTTP and WebSocket, the HTTP seam and the Origin
// rule.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "bridge_fixture.hpp"

namespace postwren::bridge {
namespace {

using test_peers::RawClient;

// Holds a listening socket on a port, as another program would.
class PortHolder {
 public:
  // The address leaves the port at 0, so the kernel picks a free one at bind, and getsockname
  // reads it back afterwards. Binding to loopback, the address the bridge uses, is what makes the
  // bridge's own bind collide with it.
  PortHolder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~PortHolder() { release(); }
  // May be called more than once: resetting fd_ keeps the destructor from closing a descriptor
  // number that something else has been given since. The port number stays readable after the
  // release.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(BridgeTest, BindsTheConfiguredPortAndReportsIt) {
  auto& bridge = start();
  EXPECT_EQ(bridge->status().port, port_);
  EXPECT_FALSE(bridge->status().listen_error);
  EXPECT_TRUE(logged("extension bridge listening on ws://127.0.0.1:" + std::to_string(port_) +
                     " (HTTP adapters on same port)"));
  ASSERT_EQ(events("bridge:status").size(), 1u);
  EXPECT_NE(events("bridge:status")[0].find(R"("listenError":null)"), std::string::npos);
  RawClient client(port_);
  EXPECT_TRUE(client.connected());
  // A client counts as connected once the kernel has queued it, which can be before the bridge
  // accepts it and writes this line; hence the wait.
  EXPECT_TRUE(eventually_logged("extension bridge connection from 127.0.0.1:"));
}

TEST_F(BridgeTest, APortInUseIsAListenErrorAndIsRetried) {
  PortHolder holder;
  port_ = holder.port();
  // Built by hand from the holder's port, so that the failed result of start() can be examined
  // here.
  bridge_ = std::make_unique<ExtensionBridgeHandle>(ExtensionBridgeHandle::create(port_, kToken, patient_options()));
  auto started = (*bridge_)->start(app_.handle());
  std::string expected = "bridge bind failed on 127.0.0.1:" + std::to_string(port_) + ": Address already in use";
  ASSERT_FALSE(started);
  // The same text has to appear in three places: the returned error, the status and the last
  // status event.
  EXPECT_EQ(error_of(started), expected);
  EXPECT_EQ((*bridge_)->status().listen_error, expected);
  EXPECT_NE(events("bridge:status").back().find(expected), std::string::npos);

  // Unchanged settings still retry a listener that failed.
  EXPECT_FALSE((*bridge_)->apply_config(port_, kToken));
  // Only the port's availability changes between the two apply_config calls, so the second one's
  // success shows that the bind was really tried again.
  holder.release();
  EXPECT_TRUE((*bridge_)->apply_config(port_, kToken));
  EXPECT_FALSE((*bridge_)->status().listen_error);
  EXPECT_TRUE(RawClient(port_).connected());
}

// The descriptor of this process's socket that listens on 127.0.0.1:`port`, or -1.
int listening_socket(std::uint16_t port) {
  // Works because the bridge runs inside this test process, so its listening socket is among the
  // process's own descriptors, whose numbers are the entry names here.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in addr{};
    // getsockname overwrites the length it is given, so address and length start afresh for each
    // descriptor.
    socklen_t len = sizeof addr;
    int listening = 0;
    socklen_t flag_len = sizeof listening;
    // getsockname fails for descriptors that are not sockets, which skips files and pipes.
    // Connections the bridge has accepted share the listener's local port, so the port alone is
    // not enough: SO_ACCEPTCONN tells the listening socket apart.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
        ntohs(addr.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_len) == 0 &&
        listening) {
      // The descriptor still belongs to the bridge; the caller must not close it.
      return fd;
    }
  }
  return -1;
}

TEST_F(BridgeTest, AListenerThatEndsForGoodIsAListenErrorAndIsRestarted) {
  auto& bridge = start();
  // Shutting a listening socket down makes every later accept fail with EINVAL.
  int fd = listening_socket(port_);
  ASSERT_GE(fd, 0);
  // shutdown acts on the socket itself and leaves the descriptor open, so the bridge still owns a
  // valid number and sees the failure through its accept.
  ASSERT_EQ(::shutdown(fd, SHUT_RD), 0);
  std::string expected = "bridge accept failed on 127.0.0.1:" + std::to_string(port_) + ": Invalid argument";
  ASSERT_TRUE(eventually([&] { return bridge->status().listen_error == expected; }))
      << bridge->status().listen_error.value_or("");
  EXPECT_TRUE(logged("extension bridge accept error: Invalid argument"));
  EXPECT_TRUE(eventually([&] { return events("bridge:status").back().find(expected) != std::string::npos; }));

  // Unchanged settings restart a listener that failed.
  ASSERT_TRUE(bridge->apply_config(port_, kToken));
  EXPECT_FALSE(bridge->status().listen_error);
  auto peer = paired_peer();
  EXPECT_TRUE(bridge->status().connected);
}

TEST_F(BridgeTest, ConnectionsPastTheHandshakeBoundDropTheOldest) {
  auto options = patient_options();
  // With room for 4, ten idle connections push out the first six, 0 to 5, and leave 6 to 9. The
  // vector keeps the client ends open, so a close that is seen comes from the bridge.
  options.limits.max_handshakes = 4;
  start(std::move(options));
  std::vector<std::unique_ptr<RawClient>> idle;
  // Counted in the order they arrive.
  for (int i = 0; i < 10; ++i) {
    idle.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(idle.back()->connected());
  }
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(idle[i]->closed_by_server()) << i;
  for (int i = 6; i < 10; ++i) EXPECT_FALSE(idle[i]->closed_by_server(50ms)) << i;
  EXPECT_TRUE(logged("extension bridge dropped the oldest connection still in its handshake"));
  // A paired session no longer counts: it outlives the idle connections that follow.
  auto peer = paired_peer();
  // The peer's own handshake was the fifth beside idle 6 to 9 and pushed out 6. Once paired it
  // leaves the count, so 7, 8 and 9 plus these five make eight and the oldest four go. Were the
  // peer still counted, it would be among those dropped.
  for (int i = 0; i < 5; ++i) idle.push_back(std::make_unique<RawClient>(port_));
  EXPECT_TRUE(idle[6]->closed_by_server());
  EXPECT_FALSE(peer->closed());
  EXPECT_TRUE((*bridge_)->status().connected);
}

TEST_F(BridgeTest, ApplyConfigMovesTheListenerAndDropsTheSession) {
  auto& bridge = start();
  auto peer = paired_peer();
  auto before = events("bridge:status").size();
  // Same values and a running listener: nothing changes but one status event.
  ASSERT_TRUE(bridge->apply_config(port_, kToken));
  EXPECT_EQ(events("bridge:status").size(), before + 1);
  EXPECT_TRUE(bridge->status().connected);

  std::uint16_t moved = test_peers::free_port();
  // Moving adds three events to the one from the unchanged call above, hence before + 4 below.
  // They are waited for because the session ends on its own time.
  ASSERT_TRUE(bridge->apply_config(moved, kToken));
  // The restart's, apply_config's and the dropped session's.
  EXPECT_TRUE(eventually([&] { return events("bridge:status").size() == before + 4; }));
  EXPECT_EQ(bridge->status().port, moved);
  EXPECT_TRUE(peer->wait_closed());
  EXPECT_TRUE(eventually([&] { return !bridge->status().connected; }));
  // port_ still holds the old number, so this checks that the former listener is gone.
  EXPECT_FALSE(RawClient(port_).connected());
  EXPECT_TRUE(RawClient(moved).connected());
}

TEST_F(BridgeTest, UnservedHttpRoutesAnswerNotFound) {
  start();
  RawClient client(port_);
  ASSERT_TRUE(client.send("GET /adapters.iife.js HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(client.read_all(),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n"
            "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\nnot found");
}

TEST_F(BridgeTest, TheHttpSeamReceivesTheRequestAndAnswersIt) {
  auto options = patient_options();
  std::vector<server::HttpRequest> seen;
  options.http_routes = [&seen](const ExtensionBridgeHandle& bridge, const server::HttpRequest& request,
                                std::stop_token) -> std::optional<server::HttpResponse> {
    seen.push_back(request);
    // Returning no value declines the request, and the bridge then answers 404 itself, as the POST
    // below shows.
    if (!request.path().starts_with("/plugins/")) return std::nullopt;
    // The port as the body shows that the handle passed to the route is that of the running
    // bridge.
    return server::HttpResponse{"200 OK", "application/javascript; charset=utf-8",
                                std::to_string(bridge->status().port)};
  };
  start(std::move(options));
  RawClient served(port_);
  ASSERT_TRUE(served.send("GET /plugins/demo HTTP/1.1\r\nOrigin: chrome-extension://abc\r\n\r\n"));
  std::string answer = served.read_all();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/javascript; charset=utf-8\r\n"));
  EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::to_string(port_)));

  RawClient declined(port_);
  ASSERT_TRUE(declined.send("POST /__postwren/bridge/x HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"));
  EXPECT_TRUE(declined.read_all().starts_with("HTTP/1.1 404 Not Found\r\n"));

  // Each request as one record: its head parsed, exactly its body.
  ASSERT_EQ(seen.size(), 2u);
  // Both answers have been read in full by now, and the route records a request before answering
  // it, so the list is complete.
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/plugins/demo");
  ASSERT_EQ(seen[0].headers.size(), 1u);
  EXPECT_EQ(seen[0].headers[0].name, "origin");
  EXPECT_EQ(seen[0].headers[0].value, "chrome-extension://abc");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[0].head_end, server::HttpRequest::HeadEnd::CrLf);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].header("content-length"), "2");
  EXPECT_EQ(seen[1].body, "{}");
}

TEST_F(BridgeTest, WebPagesAreRefusedOnBothPaths) {
  auto options = patient_options();
  bool called = false;
  options.http_routes = [&called](const ExtensionBridgeHandle&, const server::HttpRequest&, std::stop_token) {
    called = true;
    return std::optional<server::HttpResponse>{};
  };
  start(std::move(options));
  RawClient http(port_);
  ASSERT_TRUE(http.send("GET /adapters.sha256 HTTP/1.1\r\norigin: https://evil.example\r\n\r\n"));
  EXPECT_TRUE(http.read_all().starts_with("HTTP/1.1 403 Forbidden\r\n"));
  // The Origin is checked before the routes are asked: a refused page must not reach them at all.
  EXPECT_FALSE(called);

  auto refused = ExtensionPeer::connect(port_, {.origin = "http://evil.example"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(
      eventually_logged("extension bridge session ended: ws handshake: origin not allowed: http://evil.example"));
  auto sandboxed = ExtensionPeer::connect(port_, {.origin = "null"});
  EXPECT_FALSE(sandboxed);

  auto extension = ExtensionPeer::connect(port_, {.origin = "chrome-extension://abcdef"});
  ASSERT_TRUE(extension) << extension.error();
  auto answer = (*extension)->pair(kToken);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["type"], "hello.ok");
}

TEST_F(BridgeTest, ConnectionsThatAreNoUpgradeFailAndTheListenerGoesOn) {
  start();
  struct Case {
    std::string bytes;
    std::string logged;
  };
  // The second case names a path that GET can fetch, but methods are matched by exact case, so
  // "get" goes to the WebSocket side and fails there like PUT.
  const Case cases[] = {
      {"PUT /plugins/demo HTTP/1.1\r\nHost: x\r\n\r\n", "extension bridge session ended: ws handshake: "},
      {"get /adapters.sha256 HTTP/1.1\r\nHost: x\r\n\r\n", "extension bridge session ended: ws handshake: "},
      {"\x16\x03\x01 garbage\r\n\r\n", "extension bridge session ended: ws handshake: "},
  };
  for (const auto& c : cases) {
    // The cases expect the same log text, so each needs an empty capture; otherwise a line left by
    // the case before would satisfy the wait.
    capture_ = std::make_shared<base::log::CaptureSink>();
    base::log::install(base::log::Filter{}, {capture_});
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(c.bytes));
    EXPECT_TRUE(client.closed_by_server()) << c.bytes;
    EXPECT_TRUE(eventually_logged(c.logged)) << c.bytes;
  }
  auto peer = paired_peer();
  EXPECT_TRUE((*bridge_)->status().connected);
}

TEST_F(BridgeTest, ASilentConnectionIsClosedAfterTheHandshakeLimit) {
  auto options = patient_options();
  // Long enough for the half request, sent as soon as its connection is made, to arrive
  // before the limit ends its wait.
  options.timings.connection.handshake = 1s;
  start(std::move(options));
  // The log prefix tells the stage in which the limit struck: a client that sends nothing is ended
  // while the bridge peeks at its first bytes, one with an unfinished head while the upgrade is
  // being read.
  RawClient silent(port_);
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_TRUE(eventually_logged("extension bridge session ended: peek: "));
  RawClient half(port_);
  ASSERT_TRUE(half.send("GET / HTTP/1.1\r\nUpgrade: websocket\r\n"));
  EXPECT_TRUE(half.closed_by_server());
  EXPECT_TRUE(eventually_logged("extension bridge session ended: ws handshake: "));
  // One that its client closes as soon as it is made is ended at the limit as well,
  // in the upgrade's read.
  capture_ = std::make_shared<base::log::CaptureSink>();
  // The half request above has already logged this same text, so a fresh capture is needed for the
  // wait below to mean anything.
  base::log::install(base::log::Filter{}, {capture_});
  RawClient gone(port_);
  ASSERT_TRUE(gone.connected());
  gone.close();
  EXPECT_TRUE(eventually_logged("extension bridge session ended: ws handshake: "));
}

}  // namespace
}  // namespace postwren::bridge
