// The tool routes: which requests they take, then the four routes through a plain
// socket client on the real listener, with the test extension answering where a route
// reaches it.
#include "bridge/tool_routes.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <nlohmann/json.hpp>

#include "bridge/adapter_stub.hpp"
#include "bridge/http_routes.hpp"
#include "bridge/server/http_framing.hpp"
#include "bridge_fixture.hpp"
#include "plugin_files.hpp"

namespace postwren::bridge {
namespace {

using test_peers::RawClient;

// ---- the requests they take ----

// A request the routes leave to the others, whatever it holds: one whose head did not
// end with "\r\n\r\n", one with bytes that are not UTF-8, one for no route of theirs.
TEST(ToolRoutesTake, OnlyWholeUtf8RequestsForTheirPaths) {
  auto bridge = ExtensionBridgeHandle::create(test_peers::free_port(), kToken);
  const std::string token = "\r\nX-PostWren-Bridge-Token: " + std::string(kToken);
  struct Case {
    std::string name;
    std::string head;
    std::string body;
  };
  const Case cases[] = {
      {"bare line feeds",
       "GET /__postwren/bridge/status HTTP/1.1\nX-PostWren-Bridge-Token: " + std::string(kToken) + "\n\n", ""},
      {"a head the client cut short", "GET /__postwren/bridge/status HTTP/1.1" + token + "\r\n", ""},
      {"a body that is not UTF-8", "POST /__postwren/bridge/nudge HTTP/1.1" + token + "\r\n\r\n", "\xff"},
      {"a target that is not UTF-8", "GET /__postwren/bridge/status\xc3 HTTP/1.1" + token + "\r\n\r\n", ""},
      {"a header that is not UTF-8", "GET /__postwren/bridge/status HTTP/1.1" + token + "\r\nX-Note: \xff\r\n\r\n", ""},
      {"no target", "GET\r\n\r\n", ""},
      {"another path", "GET /__postwren/bridge/status/ HTTP/1.1" + token + "\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    auto request = server::http_framing::parse_head(c.head);
    request.body = c.body;
    EXPECT_FALSE(tool_routes::try_serve(bridge, request, {})) << c.name;
  }
  // The status request as HTTP has it is served.
  auto status = tool_routes::try_serve(
      bridge, server::http_framing::parse_head("GET /__postwren/bridge/status HTTP/1.1" + token + "\r\n\r\n"), {});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, "200 OK");
}

// ---- the routes on the listener ----

struct HttpAnswer {
  std::string status;  // "200 OK"
  std::string head;
  std::string body;
};

HttpAnswer split_answer(const std::string& raw) {
  HttpAnswer a;
  auto line_end = raw.find("\r\n");
  if (raw.starts_with("HTTP/1.1 ") && line_end != std::string::npos) a.status = raw.substr(9, line_end - 9);
  auto head_end = raw.find("\r\n\r\n");
  if (head_end != std::string::npos) {
    a.head = raw.substr(0, head_end);
    a.body = raw.substr(head_end + 4);
  }
  return a;
}

class ToolRoutes : public BridgeTest {
 protected:
  BridgeOptions route_options() const {
    BridgeOptions options = patient_options();
    auto table = http_routes::route_table(plugin_files(app_.data_dir() / "plugins"));
    options.http_routes = http_routes::chain({tool_routes::try_serve, std::move(table)});
    return options;
  }

  HttpAnswer send(const std::string& bytes) {
    RawClient client(port_);
    EXPECT_TRUE(client.connected());
    client.send(bytes);
    return split_answer(client.read_all());
  }

  // The routes with the handshake limit short, for the tests of requests that stall.
  // Each of the others comes whole in one write, which the limit does not overtake.
  BridgeOptions stall_options() const {
    BridgeOptions options = route_options();
    options.timings.connection.handshake = 2s;
    return options;
  }

  static std::string request(const std::string& method, const std::string& path,
                             std::optional<std::string> token = std::string(kToken), const std::string& body = "",
                             const std::string& extra_headers = "") {
    std::string out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers;
    if (token) out += "X-PostWren-Bridge-Token: " + *token + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return out;
  }

  static std::string error_body(const std::string& message) {
    return nlohmann::ordered_json{{"ok", false}, {"error", message}}.dump();
  }
};

TEST_F(ToolRoutes, StatusAnswersTheBridgeStatusAsJson) {
  auto& bridge = start(route_options());
  auto a = send(request("GET", "/__postwren/bridge/status?verbose=1"));
  EXPECT_EQ(a.status, "200 OK");
  EXPECT_NE(a.head.find("\r\nContent-Type: application/json; charset=utf-8\r\n"), std::string::npos) << a.head;
  EXPECT_NE(a.head.find("\r\nAccess-Control-Allow-Origin: *\r\nConnection: close"), std::string::npos) << a.head;
  EXPECT_NE(a.head.find("\r\nContent-Length: " + std::to_string(a.body.size())), std::string::npos) << a.head;
  auto json = nlohmann::ordered_json::parse(a.body);
  EXPECT_EQ(json["connected"], false);
  EXPECT_EQ(json["session"], "disconnected");
  EXPECT_EQ(json["port"], bridge->status().port);
  EXPECT_EQ(a.body.find(' '), std::string::npos);  // compact
}

TEST_F(ToolRoutes, MethodThenTokenThenBody) {
  start(route_options());
  // The method is checked before the token.
  auto post_status = send(request("POST", "/__postwren/bridge/status", std::nullopt));
  EXPECT_EQ(post_status.status, "405 Method Not Allowed");
  EXPECT_EQ(post_status.body, error_body("GET only"));
  for (const char* path : {"/__postwren/bridge/nudge", "/__postwren/bridge/sync", "/__postwren/bridge/auth"}) {
    auto get = send(request("GET", path, std::nullopt));
    EXPECT_EQ(get.status, "405 Method Not Allowed") << path;
    EXPECT_EQ(get.body, error_body("POST only")) << path;
  }
  // No token, a wrong one, one that is a prefix, one with the right text in another case.
  for (std::optional<std::string> token :
       {std::optional<std::string>(), std::optional<std::string>("wrong"), std::optional<std::string>("test-pairing"),
        std::optional<std::string>("TEST-PAIRING-TOKEN"), std::optional<std::string>("")}) {
    auto a = send(request("GET", "/__postwren/bridge/status", token));
    EXPECT_EQ(a.status, "401 Unauthorized") << token.value_or("<none>");
    EXPECT_EQ(a.body, error_body("invalid-bridge-token"));
  }
  // A wrong token with a malformed body: 401, not 400.
  auto both = send(request("POST", "/__postwren/bridge/sync", "wrong", "{not json"));
  EXPECT_EQ(both.status, "401 Unauthorized");
  // The header name in any case, blanks around the value.
  auto mixed = send("GET /__postwren/bridge/status HTTP/1.1\r\nx-POSTWREN-bridge-TOKEN: \t" + std::string(kToken) +
                    "  \r\n\r\n");
  EXPECT_EQ(mixed.status, "200 OK");
}

TEST_F(ToolRoutes, DeclinedRequestsFallToTheRouteTable) {
  start(route_options());
  auto other = send(request("GET", "/__postwren/bridge/other"));
  EXPECT_EQ(other.status, "404 Not Found");
  EXPECT_EQ(other.body, "not found");
  // A status path with a trailing slash is another path.
  EXPECT_EQ(send(request("GET", "/__postwren/bridge/status/")).status, "404 Not Found");
  // Not valid UTF-8.
  EXPECT_EQ(send(request("GET", "/__postwren/bridge/status", std::string(kToken), "\xff\xfe")).status, "404 Not Found");
  // The adapter script still comes from the route table behind the tool routes.
  EXPECT_EQ(send(request("GET", "/adapters.sha256")).body, adapter_stub::sha256());
}

TEST_F(ToolRoutes, MalformedAndHostileRequestsAllEndPromptly) {
  start(stall_options());
  // A head that never ends: the connection is closed at the handshake limit, unanswered.
  {
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    client.send("GET /__postwren/bridge/status HTTP/1.1\r\nX-PostWren-Bridge-Token: " + std::string(kToken) + "\r\n");
    EXPECT_EQ(client.read_all(), "");
    EXPECT_TRUE(eventually_logged("extension bridge session ended: http read: "));
  }
  // Bare line feeds end the head, but the routes take none.
  EXPECT_EQ(
      send("GET /__postwren/bridge/status HTTP/1.1\nX-PostWren-Bridge-Token: " + std::string(kToken) + "\n\n").status,
      "404 Not Found");
  // A request line of one word after the marker: not routed as HTTP, so the upgrade fails and the connection ends.
  {
    RawClient client(port_);
    client.send("GET\t/__postwren/bridge/status\r\n\r\n");
    EXPECT_TRUE(client.closed_by_server());
  }
  // No protocol version: still a request of the route.
  EXPECT_EQ(
      send("GET /__postwren/bridge/status\r\nX-PostWren-Bridge-Token: " + std::string(kToken) + "\r\n\r\n").status,
      "200 OK");
  // Heads of 16 and 200 KiB are read whole.
  for (std::size_t filler : {16u * 1024, 200u * 1024}) {
    std::string big_header = "X-Filler: " + std::string(filler, 'a') + "\r\n";
    EXPECT_EQ(send(request("GET", "/__postwren/bridge/status", std::string(kToken), "", big_header)).status, "200 OK")
        << filler;
  }
  // A head past 256 KiB is refused; the answer may be lost when the bridge closes on
  // bytes it did not read.
  {
    std::string huge = "X-Filler: " + std::string(600 * 1024, 'a') + "\r\n";
    RawClient client(port_);
    client.send(request("GET", "/__postwren/bridge/status", std::string(kToken), "", huge));
    auto raw = client.read_all();
    EXPECT_TRUE(raw.empty() || raw.starts_with("HTTP/1.1 431 Request Header Fields Too Large")) << raw.substr(0, 100);
    EXPECT_TRUE(client.closed_by_server());
  }
  // A connection that says nothing is closed after the handshake limit.
  {
    RawClient client(port_);
    EXPECT_TRUE(client.closed_by_server());
  }
  // The bridge still answers.
  EXPECT_EQ(send(request("GET", "/__postwren/bridge/status")).status, "200 OK");
}

TEST_F(ToolRoutes, BodiesAreReadWholeHoweverTheyArrive) {
  start(route_options());
  auto peer = paired_peer({}, {"zhihu"});
  peer->set_responder([](const Json& m) -> std::vector<std::string> {
    if (m["type"] != "auth.check") return {};
    return {R"({"type":"auth.result","requestId":")" + m["requestId"].get<std::string>() +
            R"(","results":[{"platformId":"zhihu","isAuthenticated":true}]})"};
  });
  const std::string small = R"({"platformIds":["zhihu"]})";
  // Unknown members are skipped: one of 1 MiB makes a body longer than any one read.
  const std::string large = R"({"platformIds":["zhihu"],"pad":")" + std::string(1 << 20, 'z') + R"("})";
  struct Case {
    std::string name;
    std::string body;
    std::string extra_headers;
    std::size_t split = 0;  // bytes of the body sent with the head; the rest once the bridge has read them
  };
  const Case cases[] = {
      {"head, then the body", small, "", 0},
      {"head and part of the body, then the rest", small, "", 5},
      {"a body larger than one read", large, "", large.size()},
      {"a large body after its head", large, "", 0},
      {"expect 100-continue", small, "Expect: 100-continue\r\n", 0},
  };
  for (const auto& c : cases) {
    std::string bytes = request("POST", "/__postwren/bridge/auth", std::string(kToken), c.body, c.extra_headers);
    std::size_t head_length = bytes.size() - c.body.size();
    RawClient client(port_);
    ASSERT_TRUE(client.send(bytes.substr(0, head_length + c.split))) << c.name;
    if (!c.extra_headers.empty()) {
      EXPECT_EQ(client.read_through("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n") << c.name;
    } else {
      ASSERT_TRUE(client.read_by_server()) << c.name;
    }
    ASSERT_TRUE(client.send(bytes.substr(head_length + c.split))) << c.name;
    auto a = split_answer(client.read_all());
    EXPECT_EQ(a.status, "200 OK") << c.name << ": " << a.body.substr(0, 200);
    EXPECT_EQ(a.body,
              R"({"ok":true,"results":[{"avatar":null,"error":null,"isAuthenticated":true,"platformId":"zhihu",)"
              R"("userId":null,"username":null}]})")
        << c.name;
  }
}

TEST_F(ToolRoutes, BodiesThatCannotBeReadAreRefusedBeforeAnyRoute) {
  auto options = stall_options();
  options.limits.max_http_body_bytes = 1000;
  start(std::move(options));
  const std::string token = "X-PostWren-Bridge-Token: " + std::string(kToken) + "\r\n";
  struct Case {
    std::string bytes;
    std::string status;
    std::string body_start;
  };
  const Case cases[] = {
      {"POST /__postwren/bridge/auth HTTP/1.1\r\n" + token + "Transfer-Encoding: chunked\r\n\r\n3\r\n{}\n\r\n0\r\n\r\n",
       "411 Length Required", "length required"},
      {"POST /__postwren/bridge/auth HTTP/1.1\r\n" + token + "Content-Length: 1001\r\n\r\n", "413 Payload Too Large",
       "payload too large: at most 1000 bytes"},
      {"POST /__postwren/bridge/auth HTTP/1.1\r\n" + token + "Content-Length: x\r\n\r\n", "400 Bad Request",
       "invalid Content-Length"},
  };
  for (const auto& c : cases) {
    auto a = send(c.bytes);
    EXPECT_EQ(a.status, c.status) << c.bytes;
    EXPECT_TRUE(a.body.starts_with(c.body_start)) << c.bytes << " -> " << a.body;
  }
  // A body that ends before its length: refused once the client ends its side.
  const std::string full = request("POST", "/__postwren/bridge/auth", std::string(kToken), R"({"platformIds":[]})");
  const std::string cut = full.substr(0, full.size() - 5);
  {
    RawClient client(port_);
    client.send(cut);
    client.shutdown_send();
    auto a = split_answer(client.read_all());
    EXPECT_EQ(a.status, "400 Bad Request");
    EXPECT_EQ(a.body, "request body ended early: Content-Length is 18");
  }
  // One that stops coming: closed at the handshake limit.
  {
    RawClient client(port_);
    client.send(cut);
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_TRUE(eventually_logged("extension bridge session ended: http read: "));
  }
}

TEST_F(ToolRoutes, RequestsWaitingForTheExtensionAreBounded) {
  auto options = route_options();
  options.limits.max_route_requests = 3;
  start(std::move(options));
  // Nine login checks at once, with no extension to answer them: three wait for one
  // (for as long as it takes), the others are turned away at once.
  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<std::future<std::string>> statuses_of;
  for (int i = 0; i < 9; ++i) {
    clients.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(
        clients.back()->send(request("POST", "/__postwren/bridge/auth", std::string(kToken), R"({"platformIds":[]})")));
    statuses_of.push_back(
        std::async(std::launch::async, [&client = *clients.back()] { return split_answer(client.read_all()).status; }));
  }
  const auto answered = [&] {
    return std::ranges::count_if(statuses_of, [](auto& s) { return s.wait_for(0s) == std::future_status::ready; });
  };
  ASSERT_TRUE(eventually([&] { return answered() == 6; }));
  // An extension comes and answers the three that waited for it.
  auto extension = ExtensionPeer::connect(port_);
  ASSERT_TRUE(extension) << extension.error();
  (*extension)->set_responder([](const Json& m) -> std::vector<std::string> {
    if (m["type"] != "auth.check") return {};
    return {R"({"type":"auth.result","requestId":")" + m["requestId"].get<std::string>() + R"(","results":[]})"};
  });
  ASSERT_TRUE((*extension)->pair(kToken));
  std::map<std::string, int> statuses;
  for (auto& status : statuses_of) ++statuses[status.get()];
  EXPECT_EQ(statuses, (std::map<std::string, int>{{"200 OK", 3}, {"503 Service Unavailable", 6}}));
  // The places are free again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(send(request("GET", "/__postwren/bridge/status")).status, "200 OK");
}

// A login check whose client goes away ends its wait at once, whether it waits for an
// extension to come or for the extension's answer, and its place is free again for
// the next request.
TEST_F(ToolRoutes, RequestsWhoseClientWentAwayGiveTheirPlacesBack) {
  auto options = route_options();
  options.limits.max_route_requests = 2;
  // Far longer than the test: only the clients' going can end these waits.
  options.timings.ready_wait = 10min;
  options.timings.auth = 10min;
  auto& bridge = start(std::move(options));
  const std::string status = request("GET", "/__postwren/bridge/status");
  auto gone_lines = [&] {
    std::size_t n = 0;
    for (const auto& r : capture_->records()) {
      n += r.message == "extension bridge session ended: http client gone before the answer";
    }
    return n;
  };
  enum class Leave { Close, EndSide };
  // Two login checks take both places; their clients go; the places are free again.
  auto abandon_login_checks = [&](const std::function<bool()>& both_wait, Leave leave) {
    const std::size_t gone_before = gone_lines();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 2; ++i) {
      clients.push_back(std::make_unique<RawClient>(port_));
      ASSERT_TRUE(clients.back()->send(
          request("POST", "/__postwren/bridge/auth", std::string(kToken), R"({"platformIds":[]})")));
    }
    ASSERT_TRUE(both_wait());
    EXPECT_EQ(send(status).status, "503 Service Unavailable");
    for (auto& client : clients) {
      if (leave == Leave::Close) {
        client->close();
      } else {
        // The wait ends with the connection: the bridge closes it without an answer.
        client->shutdown_send();
        EXPECT_TRUE(client->closed_by_server());
      }
    }
    ASSERT_TRUE(eventually([&] { return gone_lines() == gone_before + 2; }));
    EXPECT_EQ(send(status).status, "200 OK");
  };

  // No extension: each check waits for one, asking it to reconnect (a status event).
  const auto events_before = events("bridge:status").size();
  abandon_login_checks([&] { return eventually([&] { return events("bridge:status").size() >= events_before + 2; }); },
                       Leave::Close);
  // An extension that never answers: each check waits for its answer.
  auto silent = paired_peer();
  abandon_login_checks([&] { return silent->wait_for("auth.check") && silent->wait_for("auth.check"); },
                       Leave::EndSide);
  EXPECT_TRUE(bridge->status().connected);
}

TEST_F(ToolRoutes, WebPageOriginsAreRefusedExtensionOriginsPass) {
  start(route_options());
  for (const char* origin : {"https://evil.example", "http://localhost:3000", "null"}) {
    auto a = send(request("GET", "/__postwren/bridge/status", std::string(kToken), "",
                          std::string("Origin: ") + origin + "\r\n"));
    EXPECT_EQ(a.status, "403 Forbidden") << origin;
  }
  auto ext = send(request("GET", "/__postwren/bridge/status", std::string(kToken), "",
                          "Origin: chrome-extension://abcdefghijklmnop\r\n"));
  EXPECT_EQ(ext.status, "200 OK");
}

TEST_F(ToolRoutes, BodiesThatAreNotTheRecordAnswer400) {
  start(route_options());
  struct Case {
    const char* path;
    std::string body;
    std::string error_start;
  };
  const Case cases[] = {
      {"/__postwren/bridge/sync", "", "invalid json: EOF while parsing a value"},
      {"/__postwren/bridge/sync", "{not json", "invalid json: key must be a string"},
      {"/__postwren/bridge/sync", R"({"platformIds":[]})", "invalid json: missing field `article`"},
      {"/__postwren/bridge/sync", R"({"article":{"title":"t","markdown":"m"}})",
       "invalid json: missing field `platformIds`"},
      {"/__postwren/bridge/sync", R"({"article":{"title":"t","markdown":"m"},"platformIds":[],"platformIds":[]})",
       "invalid json: duplicate field `platformIds`"},
      {"/__postwren/bridge/sync", R"({"article":{"title":"t","markdown":"m"},"platformIds":[],"draftOnly":"yes"})",
       "invalid json: invalid type: string \"yes\", expected a boolean"},
      {"/__postwren/bridge/sync", "[]", "invalid json: "},
      {"/__postwren/bridge/auth", R"({"platformIds":"zhihu"})", "invalid json: invalid type: string \"zhihu\""},
      {"/__postwren/bridge/auth", "{}", "invalid json: missing field `platformIds`"},
      {"/__postwren/bridge/auth", std::string(200, '['), "invalid json: recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto a = send(request("POST", c.path, std::string(kToken), c.body));
    EXPECT_EQ(a.status, "400 Bad Request") << c.body;
    auto json = nlohmann::ordered_json::parse(a.body, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << a.body;
    EXPECT_EQ(json["ok"], false);
    EXPECT_TRUE(json["error"].get<std::string>().starts_with(c.error_start)) << c.body << " -> " << a.body;
  }
}

TEST_F(ToolRoutes, OperationsWithoutAnExtensionAnswer409) {
  auto options = route_options();
  options.timings.ready_wait = kShortLimit;
  auto& bridge = start(std::move(options));
  auto sync = send(request("POST", "/__postwren/bridge/sync", std::string(kToken),
                           R"({"article":{"title":"t","markdown":"m"},"platformIds":["zhihu"]})"));
  EXPECT_EQ(sync.status, "409 Conflict");
  EXPECT_EQ(sync.body, error_body("extension-not-connected"));
  auto auth = send(request("POST", "/__postwren/bridge/auth", std::string(kToken), R"({"platformIds":[]})"));
  EXPECT_EQ(auth.status, "409 Conflict");
  EXPECT_EQ(auth.body, error_body("extension-not-connected"));
  // Both asked the extension to reconnect.
  EXPECT_TRUE(bridge->status().reconnect_requested);
}

// A nudge without Content-Length has no body, as HTTP frames a request without one: it
// used to be refused with "411 Length Required".
TEST_F(ToolRoutes, NudgeAsksForAReconnect) {
  auto& bridge = start(route_options());
  const std::string without_length =
      "POST /__postwren/bridge/nudge HTTP/1.1\r\nX-PostWren-Bridge-Token: " + std::string(kToken) + "\r\n\r\n";
  for (const std::string& bytes :
       {request("POST", "/__postwren/bridge/nudge", std::string(kToken), "ignored"), without_length}) {
    auto before = events("bridge:status").size();
    auto a = send(bytes);
    EXPECT_EQ(a.status, "200 OK") << bytes;
    EXPECT_EQ(a.body, R"({"ok":true,"reconnectRequested":true})") << bytes;
    EXPECT_TRUE(bridge->status().reconnect_requested);
    EXPECT_GT(events("bridge:status").size(), before);
  }
}

TEST_F(ToolRoutes, AuthAnswersSortedKeysInTheCheckOrder) {
  start(route_options());
  auto peer = paired_peer({}, {"zhihu", "juejin"});
  peer->set_responder([](const Json& m) -> std::vector<std::string> {
    if (m["type"] != "auth.check") return {};
    return {R"({"type":"auth.result","requestId":")" + m["requestId"].get<std::string>() +
            R"(","results":[{"platformId":"zhihu","isAuthenticated":true,"username":"w","userId":"9","avatar":"a"},)"
            R"({"platformId":"juejin","isAuthenticated":false,"error":"login"}]})"};
  });
  auto a = send(request("POST", "/__postwren/bridge/auth", std::string(kToken),
                        R"({"platformIds":["zhihu","juejin"],"other":1})"));
  EXPECT_EQ(a.status, "200 OK");
  EXPECT_EQ(
      a.body,
      R"({"ok":true,"results":[{"avatar":"a","error":null,"isAuthenticated":true,"platformId":"zhihu","userId":"9","username":"w"},)"
      R"({"avatar":null,"error":"login","isAuthenticated":false,"platformId":"juejin","userId":null,"username":null}]})");
}

TEST_F(ToolRoutes, SyncPublishesDraftsByDefaultAndReturnsTheResults) {
  start(route_options());
  auto peer = paired_peer({}, {"zhihu", "cms:a1"});
  peer->set_responder([](const Json& m) -> std::vector<std::string> {
    if (m["type"] != "sync.start") return {};
    std::string job = m["jobId"].get<std::string>();
    return {
        R"({"type":"sync.progress","jobId":")" + job + R"(","platformId":"zhihu","phase":"p","message":"m"})",
        R"({"type":"sync.result","jobId":")" + job +
            R"(","results":[{"platform":"zhihu","success":true,"postId":"7"},{"platform":"cms:a1","success":false,"error":"e"}]})"};
  });
  auto a = send(request("POST", "/__postwren/bridge/sync", std::string(kToken),
                        R"({"article":{"title":"T","markdown":"M"},"platformIds":["zhihu","cms:a1"],"action":null,)"
                        R"("platformArticles":{"zhihu":{"title":"Z"}},"unknown":[1,2]})"));
  EXPECT_EQ(a.status, "200 OK") << a.body;
  auto json = nlohmann::ordered_json::parse(a.body);
  EXPECT_EQ(json["ok"], true);
  ASSERT_EQ(json["results"].size(), 2u);
  EXPECT_EQ(json["results"][0]["platform"], "zhihu");
  EXPECT_EQ(json["results"][0]["postId"], "7");
  EXPECT_EQ(json["results"][1]["error"], "e");
  auto start_message = peer->wait_for("sync.start");
  ASSERT_TRUE(start_message);
  EXPECT_EQ((*start_message)["draftOnly"], true);
  EXPECT_EQ((*start_message)["pageDebug"], false);
  EXPECT_FALSE(start_message->json.contains("action"));
  EXPECT_FALSE(start_message->json.contains("platformPublishConfigs"));
  EXPECT_EQ((*start_message)["platformArticles"], Json::parse(R"({"zhihu":{"title":"Z"}})"));
  // "cms:" ids go to the extension unchanged; no history, no audit here.
  EXPECT_EQ((*start_message)["platformIds"], Json::parse(R"(["zhihu","cms:a1"])"));
  EXPECT_TRUE(eventually([&] { return events("sync:progress").size() == 1; }));
  // An unsupported platform is the operation's failure.
  auto refused = send(request("POST", "/__postwren/bridge/sync", std::string(kToken),
                              R"({"article":{"title":"T","markdown":"M"},"platformIds":["weibo"],"draftOnly":false})"));
  EXPECT_EQ(refused.status, "409 Conflict");
  EXPECT_EQ(refused.body, error_body("platform-not-capable: weibo"));
}

}  // namespace
}  // namespace postwren::bridge
