// The outgoing HTTP client against loopback HTTP(S) peers with a test certificate
// authority.
#include "platform/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "http_peer_test.hpp"
#include "raw_client.hpp"
#include "test_support/env.hpp"
#include "test_support/eventually.hpp"
#include "test_support/hang_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::platform::http {
namespace {

using namespace std::chrono_literals;
using test_peers::HttpPeer;
using test_peers::Route;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class HttpClientTest : public test_peers::HttpPeerTest {
 protected:
  // Makes a new client for the call, so tests can change options between requests without
  // affecting an earlier client. The creation check is an EXPECT because ASSERT macros need a
  // function that returns void.
  static std::expected<Response, Failure> perform(const Request& request, const Options& options = trusting()) {
    auto client = Client::create(options);
    EXPECT_TRUE(client) << client.error();
    return client->perform(request);
  }
  static std::expected<Response, Failure> get(const std::string& url, const Options& options = trusting()) {
    return perform(Request{.url = url}, options);
  }
};

TEST_F(HttpClientTest, ReadsStatusReasonHeadersAndBody) {
  auto& peer = serve({{"/doc", Route{.status = 200, .headers = {{"X-Demo", "yes"}}, .body = "hello"}},
                      {"/gone", Route{.status = 410, .body = "gone"}}});
  auto ok = get(peer.url("/doc"));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->head.status, 200);
  EXPECT_EQ(ok->head.reason, "OK");
  EXPECT_TRUE(ok->head.success());
  // The lookup ignores case: the peer sends X-Demo and the test asks for x-demo. An absent header
  // gives a null pointer, so this check has to stop the test before the pointer is read.
  ASSERT_NE(ok->head.header("x-demo"), nullptr);
  EXPECT_EQ(*ok->head.header("x-demo"), "yes");
  EXPECT_EQ(ok->head.header("X-Missing"), nullptr);
  EXPECT_EQ(ok->body, "hello");

  // Any status is a response; judging it is the caller's business.
  auto gone = get(peer.url("/gone"));
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(gone->head.success());
  EXPECT_EQ(gone->head.status_line(), "410 Gone");
  EXPECT_EQ(gone->body, "gone");
  // The peer has no such route and answers 404, which is still a response and not a failure.
  auto missing = get(peer.url("/nothing-here"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->head.status_line(), "404 Not Found");
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBody) {
  struct Case {
    std::string method;
    Body body;
    std::string sent;
  };
  // The rows without a body check that a method alone, even POST, does not make the client invent
  // content.
  const std::vector<Case> cases = {
      {"POST", std::string("<methodCall/>"), "<methodCall/>"},
      {"PUT", std::string("{\"a\":1}"), "{\"a\":1}"},
      {"POST", NoBody{}, ""},
      {"DELETE", NoBody{}, ""},
  };
  auto& peer = serve({{"/api", Route{.status = 201, .body = "done"}}});
  for (const auto& c : cases) {
    auto r = perform(Request{.method = c.method,
                             .url = peer.url("/api"),
                             .headers = {{"Content-Type", "text/xml"}, {"X-Token", "t0"}},
                             .body = c.body});
    ASSERT_TRUE(r) << c.method << ": " << r.error().message();
    EXPECT_EQ(r->head.status, 201);
    // The peer records what it receives, and the last record belongs to the request just made
    // because the requests run one after another.
    const auto seen = peer.requests().back();
    EXPECT_EQ(seen["method"], c.method);
    EXPECT_EQ(seen["body"], c.sent) << c.method;
    // Headers are recorded as name and value pairs, so their JSON text can be searched for a whole
    // pair at once.
    const auto headers = seen["headers"].dump();
    EXPECT_THAT(headers, HasSubstr(R"(["X-Token","t0"])"));
    // That header would make the client hold back the body until the server sends an interim
    // reply, which costs a wait with servers that do not send one.
    EXPECT_THAT(headers, ::testing::Not(HasSubstr("100-continue")));
  }
}

TEST_F(HttpClientTest, SendsAMultipartForm) {
  auto& peer = serve({{"/upload", Route{.status = 200, .body = "{}"}}});
  auto r = perform(Request{.method = "POST",
                           .url = peer.url("/upload"),
                           .body = Form{{.name = "title", .data = "A day"},
                                        {.name = "image",
                                         .data = std::string("\x89PNG\0\x01", 6),
                                         .file_name = "cover.png",
                                         .content_type = "image/png"}}});
  ASSERT_TRUE(r) << r.error().message();
  const auto seen = peer.requests().back();
  // The boundary is chosen when the form is sent, so just the text before it can be compared.
  EXPECT_THAT(seen["headers"].dump(), HasSubstr(R"(["Content-Type","multipart/form-data; boundary=)"));
  const std::string body = seen["body"];
  // A field without a file name or content type has neither in its part: the blank line follows
  // the disposition directly.
  EXPECT_THAT(body, HasSubstr("Content-Disposition: form-data; name=\"title\"\r\n\r\nA day\r\n"));
  // The image data holds a NUL as its fifth byte, and the explicit length of 6 keeps it and the
  // byte after it. Finding all six in the body shows that the data was not cut at the NUL.
  EXPECT_THAT(body, HasSubstr("Content-Disposition: form-data; name=\"image\"; filename=\"cover.png\"\r\n"
                              "Content-Type: image/png\r\n\r\n" +
                              std::string("\x89PNG\0\x01", 6) + "\r\n"));
}

TEST_F(HttpClientTest, RefusesHeadersThatWouldSplitTheRequest) {
  auto& peer = serve({{"/api", Route{}}});
  // The line break in the first value would end that header and begin another one, X-Injected. The
  // other two have names that HTTP does not allow: one with a space and one that is empty.
  for (const Header& bad : {Header{"X-A", "1\r\nX-Injected: 2"}, Header{"Bad Name", "1"}, Header{"", "1"}}) {
    auto r = perform(Request{.url = peer.url("/api"), .headers = {bad}});
    ASSERT_FALSE(r) << bad.name;
    EXPECT_EQ(r.error().stage(), Failure::Stage::Request);
    EXPECT_THAT(r.error().message(), StartsWith("invalid"));
  }
  // The refusal has to come before anything is sent, so the peer has seen no request.
  EXPECT_TRUE(peer.requests().empty());
}

// Both framings follow redirects by the same rules. A tolerant client follows them
// itself: libcurl, told to ignore lengths, read a redirect's body up to the end of the
// connection, and a server that kept the connection open for the next request held
// every redirect until the time limit.
class HttpRedirectTest : public HttpClientTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Hides nothing from the base but adds the test parameter: true runs the same redirect test with
  // the client framing bodies itself.
  static Options options() {
    auto options = trusting();
    options.tolerate_unreadable_content_length = GetParam();
    return options;
  }
};

INSTANTIATE_TEST_SUITE_P(Framings, HttpRedirectTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tolerant" : "Strict"; });

TEST_P(HttpRedirectTest, FollowsHttpsRedirectsUpToTheLimit) {
  // Kept-alive redirects, the second with a body of its own.
  auto& peer =
      serve({{"/a", Route{.status = 302, .headers = {{"Location", "/b"}}, .keep_alive = true}},
             {"/b", Route{.status = 301, .headers = {{"Location", "/c"}}, .body = "moved", .keep_alive = true}},
             {"/c", Route{.status = 200, .body = "final", .keep_alive = true}}});
  // Two redirects are followed here, /a to /b and /b to /c. The connections stay open, so a client
  // that read a redirect's body up to the end of the connection would hang.
  auto followed = get(peer.url("/a"), options());
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(followed->head.status, 200);
  EXPECT_EQ(followed->body, "final");  // the redirects' own bodies are not part of it

  auto limited = options();
  // The limit counts redirects, not requests: /a to /b uses up the one allowed, and the redirect
  // from /b to /c is the one that fails.
  limited.max_redirects = 1;
  auto too_many = get(peer.url("/a"), limited);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().stage(), Failure::Stage::Request);
  EXPECT_EQ(too_many.error().message(), "Maximum (1) redirects followed");

  // Zero turns following off instead of making the first redirect a failure, so the caller gets
  // the 302 and its Location header to judge.
  limited.max_redirects = 0;
  auto unfollowed = get(peer.url("/a"), limited);
  ASSERT_TRUE(unfollowed) << unfollowed.error().message();
  EXPECT_EQ(unfollowed->head.status, 302);
  EXPECT_EQ(*unfollowed->head.header("location"), "/b");
}

TEST_P(HttpRedirectTest, RefusesARedirectToPlainHttpUnlessAllowed) {
  // The second argument makes this peer speak plain HTTP, so a redirect to it from the other peer
  // leaves HTTPS.
  auto& plain = serve({{"/doc", Route{.body = "over plain http"}}}, false);
  auto& secure = serve({{"/go", Route{.status = 302, .headers = {{"Location", plain.url("/doc")}}}},
                        {"/ftp", Route{.status = 302, .headers = {{"Location", "ftp://127.0.0.1/doc"}}}}});

  auto refused = get(secure.url("/go"), options());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage(), Failure::Stage::Request);
  EXPECT_EQ(refused.error().message(),
            "redirect to " + plain.url("/doc") + " refused: only https redirects are followed");
  // The target is judged before it is contacted, so nothing of the request travels unencrypted.
  EXPECT_TRUE(plain.requests().empty());

  auto allowing = options();
  // Lifting the limit admits http beside https but no further schemes; the ftp redirect below is
  // still refused, with a message that names both.
  allowing.https_only_redirects = false;
  auto allowed = get(secure.url("/go"), allowing);
  ASSERT_TRUE(allowed) << allowed.error().message();
  EXPECT_EQ(allowed->body, "over plain http");
  auto other_scheme = get(secure.url("/ftp"), allowing);
  ASSERT_FALSE(other_scheme);
  EXPECT_EQ(other_scheme.error().message(),
            "redirect to ftp://127.0.0.1/doc refused: only http and https redirects are followed");
}

// A 303, and a 301 or 302 answering a POST, lead to a GET without the body; the
// credentials among the headers go to their own origin only.
TEST_P(HttpRedirectTest, ARedirectChangesTheMethodAsBrowsersDoAndKeepsCredentialsHome) {
  // A second peer counts as another origin, which the credentials must not reach.
  auto& elsewhere = serve({{"/doc", Route{.body = "elsewhere"}}});
  auto& peer = serve({{"/see-other", Route{.status = 303, .headers = {{"Location", "/doc"}}, .keep_alive = true}},
                      {"/found", Route{.status = 302, .headers = {{"Location", "/doc"}}, .keep_alive = true}},
                      {"/temporary", Route{.status = 307, .headers = {{"Location", "/doc"}}, .keep_alive = true}},
                      {"/away", Route{.status = 307, .headers = {{"Location", elsewhere.url("/doc")}}}},
                      {"/doc", Route{.body = "here"}}});
  struct Case {
    std::string method;
    std::string path;
    std::string method_at_target;
    std::string body_at_target;
  };
  // The first two rows turn a POST into a GET and drop the body. Status 307 asks for the same
  // request again, so the third row repeats both the method and "payload".
  const std::vector<Case> cases = {
      {"POST", "/see-other", "GET", ""},
      {"POST", "/found", "GET", ""},
      {"POST", "/temporary", "POST", "payload"},
  };
  // X-Plain is no credential. It shows that a change of origin removes chosen headers and does not
  // strip the request bare.
  const std::vector<Header> credentials = {{"Authorization", "Bearer t0"}, {"Cookie", "c=1"}, {"X-Plain", "p"}};
  auto header_names = [](const nlohmann::json& request) {
    std::set<std::string> names;
    for (const auto& header : request["headers"]) names.insert(header[0].get<std::string>());
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r = perform(
        Request{.method = c.method, .url = peer.url(c.path), .headers = credentials, .body = std::string("payload")},
        options());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->body, "here");
    // The peer records the redirected request as well as the one that follows, so the last record
    // is the one that reached /doc.
    const auto seen = peer.requests().back();
    EXPECT_EQ(seen["path"], "/doc");
    EXPECT_EQ(seen["method"], c.method_at_target);
    EXPECT_EQ(seen["body"], c.body_at_target);
    // The target has the same origin here, so the credentials stay, also when the method has
    // changed.
    EXPECT_TRUE(header_names(seen).contains("Authorization"));
  }

  auto away = perform(Request{.url = peer.url("/away"), .headers = credentials}, options());
  ASSERT_TRUE(away) << away.error().message();
  EXPECT_EQ(away->body, "elsewhere");
  const auto names = header_names(elsewhere.requests().back());
  EXPECT_FALSE(names.contains("Authorization"));
  EXPECT_FALSE(names.contains("Cookie"));
  EXPECT_TRUE(names.contains("X-Plain"));
}

TEST_F(HttpClientTest, CapsTheBody) {
  auto& peer = serve({{"/doc", Route{.body = std::string(100, 'x')}}});
  auto options = trusting();
  // The cap is inclusive: a body of 100 bytes passes at 100 and fails at 99.
  options.max_body_bytes = 100;
  auto at_cap = get(peer.url("/doc"), options);
  ASSERT_TRUE(at_cap) << at_cap.error().message();
  EXPECT_EQ(at_cap->body.size(), 100u);

  options.max_body_bytes = 99;
  auto over = get(peer.url("/doc"), options);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().stage(), Failure::Stage::Body);
  EXPECT_EQ(over.error().message(), "response body is larger than 99 bytes");
  // The head arrived before the body went over the cap, so the failure still carries it and a
  // caller can see the status.
  ASSERT_TRUE(over.error().head());
  EXPECT_EQ(over.error().head()->status, 200);
}

// The total limit ends a stalled exchange; where it stalled decides the failure's stage.
TEST_F(HttpClientTest, TimeLimitTellsAMissingHeadFromAStalledBody) {
  auto& peer = serve({{"/silent", Route{.stall = Route::Stall::BeforeHead}},
                      {"/slow", Route{.status = 200, .body = std::string(64, 'x'), .stall = Route::Stall::InBody}}});
  auto options = trusting();
  options.total_timeout = 1s;

  auto silent = get(peer.url("/silent"), options);
  ASSERT_FALSE(silent);
  // Without a head the failure belongs to the request stage and has no head to give. In the second
  // half the head comes first, and the same kind of limit then fails in the body stage with the
  // head attached.
  EXPECT_EQ(silent.error().stage(), Failure::Stage::Request);
  EXPECT_THAT(silent.error().message(), HasSubstr("timed out"));
  EXPECT_FALSE(silent.error().head());

  // Long enough for the head to come first on a busy machine: the limit then ends the body.
  options.total_timeout = 5s;
  auto slow = get(peer.url("/slow"), options);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().stage(), Failure::Stage::Body);
  EXPECT_THAT(slow.error().message(), HasSubstr("timed out"));
  ASSERT_TRUE(slow.error().head());
  EXPECT_EQ(slow.error().head()->status_line(), "200 OK");
}

// A caller's deadline shortens the client's own limit (here one only a hang reaches)
// for one request.
TEST_F(HttpClientTest, ADeadlineEndsAnExchange) {
  auto& peer = serve({{"/silent", Route{.stall = Route::Stall::BeforeHead}}});
  const auto options = trusting({.total_timeout = test_support::kNever});
  // The guard bounds the wait from outside: if the deadline were ignored, the client's own limit
  // would not end the request in useful time.
  auto late = test_support::without_hanging(
      [&] {
        return perform(Request{.url = peer.url("/silent"), .deadline = std::chrono::steady_clock::now() + 300ms},
                       options);
      },
      "a request past its deadline");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().stage(), Failure::Stage::Request);

  // The deadline is already reached when the client looks at it, so the request is refused with
  // its own message and not reported as a timeout.
  auto passed = perform(Request{.url = peer.url("/silent"), .deadline = std::chrono::steady_clock::now()});
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error().message(), "the time limit passed before the request was sent");
}

// The stall limit ends an exchange in which nothing moves, wherever it stopped.
TEST_F(HttpClientTest, StallLimitEndsASilentExchange) {
  auto& peer = serve({{"/silent", Route{.stall = Route::Stall::BeforeHead}},
                      {"/slow", Route{.status = 200, .body = std::string(64, 'x'), .stall = Route::Stall::InBody}},
                      {"/doc", Route{.body = "quick"}}});
  auto options = trusting();
  // This limit is on silence and not on the whole exchange. The messages below give it in
  // milliseconds, so 1s reads as 1000 ms.
  options.stall_timeout = 1s;

  auto silent = get(peer.url("/silent"), options);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().stage(), Failure::Stage::Request);
  EXPECT_EQ(silent.error().message(), "transfer stalled: nothing sent or received for 1000 ms");

  auto slow = get(peer.url("/slow"), options);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().stage(), Failure::Stage::Body);
  EXPECT_EQ(slow.error().message(), "transfer stalled: nothing sent or received for 1000 ms");

  // An exchange that keeps moving must finish normally under the same limit.
  auto doc = get(peer.url("/doc"), options);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->body, "quick");
}

// A cancel ends an exchange wherever it waits; one cancelled before it starts sends
// nothing.
TEST_F(HttpClientTest, ACancelEndsAnExchange) {
  auto& peer = serve({{"/silent", Route{.stall = Route::Stall::BeforeHead}},
                      {"/slow", Route{.status = 200, .body = std::string(64, 'x'), .stall = Route::Stall::InBody}}});
  // Atomic because the canceller thread sets it while the request in the test's thread reads it.
  std::atomic<bool> cancel = false;
  auto cancelled = [&] { return cancel.load(); };

  // Waiting for the head: cancelled from another thread once the peer has the request.
  std::thread canceller([&] {
    // Waiting until the peer has recorded the request makes the cancel fall into the wait for the
    // head, not into connecting. If the wait gives up, the flag is set anyway, so the request
    // still ends.
    test_support::eventually([&] { return !peer.requests().empty(); });
    cancel = true;
  });
  auto silent = perform(Request{.url = peer.url("/silent"), .cancelled = cancelled});
  // The join has to come before the first ASSERT: a failed one leaves the function, and destroying
  // a thread that is still joinable ends the whole program.
  canceller.join();
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().stage(), Failure::Stage::Request);
  EXPECT_EQ(silent.error().message(), "cancelled");

  // Reading the body: cancelled as the head arrives.
  cancel = false;
  auto options = trusting();
  // Cancels at the moment the head is known and still returns true, so the body is wanted and it
  // is the cancel, not the choice, that ends the exchange in the body stage.
  options.read_body_if = [&](const ResponseHead&) {
    cancel = true;
    return true;
  };
  auto slow = perform(Request{.url = peer.url("/slow"), .cancelled = cancelled}, options);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().stage(), Failure::Stage::Body);
  EXPECT_EQ(slow.error().message(), "cancelled");

  // Earlier requests are in the peer's record already, so the count before and after shows that
  // the last one was not sent.
  const auto sent = peer.requests().size();
  auto never = perform(Request{.url = peer.url("/silent"), .cancelled = [] { return true; }});
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().message(), "cancelled");
  EXPECT_EQ(peer.requests().size(), sent);
}

TEST_F(HttpClientTest, ABodyCanBeDeclinedByItsHead) {
  // The busy route stalls in its body, so it succeeds just when the client stops after the head.
  // The other route sends an interim head before the real one.
  auto& peer = serve({{"/busy", Route{.status = 503, .body = "retry later", .stall = Route::Stall::InBody}},
                      {"/doc", Route{.body = "wanted", .early_hints = true}}});
  auto options = trusting();
  // The choice is made once the status is known and before the body is read: a body is read for a
  // success and declined otherwise.
  options.read_body_if = [](const ResponseHead& head) { return head.success(); };

  // Without the choice the stalled body would run into the time limit.
  auto busy = get(peer.url("/busy"), options);
  ASSERT_TRUE(busy) << busy.error().message();
  EXPECT_EQ(busy->head.status_line(), "503 Service Unavailable");
  // A declined body is empty and not a failure, so a caller has to look at the status to tell it
  // from a response that had no content.
  EXPECT_EQ(busy->body, "");
  // An interim head is not the response's head.
  auto doc = get(peer.url("/doc"), options);
  ASSERT_TRUE(doc) << doc.error().message();
  // Had the interim head been put to the choice, its status would have declined the body; both the
  // 200 and "wanted" show that it was passed over.
  EXPECT_EQ(doc->head.status, 200);
  EXPECT_EQ(doc->body, "wanted");
}

// A tolerant client frames bodies itself: an unreadable length counts as none and the
// body runs to the end of the connection, while a readable one still ends the body,
// also on a connection that stays open.
TEST_F(HttpClientTest, ATolerantClientFramesBodiesByReadableLengthsOnly) {
  // Builds a route whose Content-Length is written by hand. The peer's own length is left out, so
  // the client sees one length, readable or not.
  const auto announcing = [](std::string length, std::string body, Route::Stall stall = Route::Stall::None) {
    return Route{.headers = {{"Content-Length", std::move(length)}},
                 .body = std::move(body),
                 .stall = stall,
                 .omit_length = true};
  };
  struct Case {
    std::string path;
    Route route;
    std::string expected;  // the body, or "ERR " and the failure's message
  };
  // A length must be readable as a whole: "5x" and "-5" count as none, and the body runs to the
  // end of the connection. A readable 3 cuts "hello" to "hel", and 10 with 5 bytes sent leaves 5
  // missing, which is a failure. A 304 has no body whatever length it announces. The cap of 100
  // still holds without a length, so 101 bytes fail.
  const std::vector<Case> cases = {
      {"/letters", announcing("abc", "hello"), "hello"},
      {"/negative", announcing("-5", "hello"), "hello"},
      {"/trailing-letters", announcing("5x", "hello world"), "hello world"},
      {"/kept-open", announcing("5", "hello", Route::Stall::AfterBody), "hello"},
      {"/more-than-announced", announcing("3", "hello", Route::Stall::AfterBody), "hel"},
      {"/empty-kept-open", announcing("0", "", Route::Stall::AfterBody), ""},
      {"/cut-short", announcing("10", "hello"), "ERR transfer closed with 5 bytes remaining to read"},
      {"/unreadable-past-cap", announcing("abc", std::string(101, 'x')), "ERR response body is larger than 100 bytes"},
      {"/not-modified", Route{.status = 304, .headers = {{"Content-Length", "5"}}, .omit_length = true}, ""},
      {"/moved",
       Route{.status = 302, .headers = {{"Location", "/kept-open"}}, .body = "moved", .stall = Route::Stall::AfterBody},
       "hello"},
  };
  std::map<std::string, Route> routes;
  // One peer serves the whole table, which also lets /moved redirect to the /kept-open row.
  for (const Case& c : cases) routes[c.path] = c.route;
  auto& peer = serve(routes);
  auto options = trusting();
  options.tolerate_unreadable_content_length = true;
  options.max_body_bytes = 100;
  // A connection kept open would run into this limit if the length did not end the body.
  options.total_timeout = 20s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = get(peer.url(c.path), options);
    // Failures are compared as text too, so a row that should fail cannot pass with a partial
    // body.
    EXPECT_EQ(response ? response->body : "ERR " + response.error().message(), c.expected);
  }
}

TEST_F(HttpClientTest, FailsWithoutAResponse) {
  auto& peer = serve({{"/doc", Route{.body = "secret"}}});
  // Default options lack the test certificate authority, so the peer's certificate cannot be
  // verified and the request fails before a response is read.
  Options untrusting;
  untrusting.total_timeout = 20s;
  auto untrusted = get(peer.url("/doc"), untrusting);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().stage(), Failure::Stage::Request);
  EXPECT_THAT(untrusted.error().message(), HasSubstr("certificate"));

  // Nothing is expected to listen on a free port, so the connection fails. Just the stage is
  // checked, as the wording of the message is not what matters here.
  auto refused = get("https://127.0.0.1:" + std::to_string(test_peers::free_port()) + "/doc");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage(), Failure::Stage::Request);

  // The scheme rule holds for the first address too, not just for redirects.
  auto not_http = get("ftp://127.0.0.1/doc");
  ASSERT_FALSE(not_http);
  EXPECT_EQ(not_http.error().stage(), Failure::Stage::Request);
}

TEST_F(HttpClientTest, ProxyVariablesDoNotSteerTheClient) {
  auto& peer = serve({{"/doc", Route{.body = "direct"}}});
  test_support::ScopedEnv env;
  // A proxy address where nothing listens turns obedience to these variables into a failed
  // connection, while a client that ignores them reaches the peer.
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(test_peers::free_port());
  // The variables are set before `get` creates its client, so they are in place both when the
  // client is made and when it sends.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    env.set(name, dead_proxy.c_str());
  }
  auto r = get(peer.url("/doc"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->body, "direct");
}

TEST_F(HttpClientTest, CreatingRequiresAReadableCaFile) {
  test_support::TempDir dir;
  // The second path exists but is a folder, so testing for existence is not enough. Both are
  // reported when the client is created, before a request could fail with a less clear certificate
  // error.
  for (const auto& path : {dir.path() / "missing.pem", dir.path()}) {
    Options options;
    options.extra_ca_file = path;
    auto client = Client::create(options);
    ASSERT_FALSE(client) << path;
    EXPECT_EQ(client.error(), "cannot read CA file " + path.string());
  }
}

TEST(HttpStatus, StandardReasonPhrases) {
  // The four lines below show the order of choice. A standard phrase comes first, so 503 with
  // "Busy" still reads "Service Unavailable". A status without one keeps the server's words, as in
  // "599 Custom", and with neither the number stands alone without a trailing space.
  auto line = [](int status, std::string reason) { return ResponseHead{status, std::move(reason), {}}.status_line(); };
  EXPECT_EQ(line(204, ""), "204 No Content");
  EXPECT_EQ(line(503, "Busy"), "503 Service Unavailable");
  EXPECT_EQ(line(599, "Custom"), "599 Custom");
  EXPECT_EQ(line(599, ""), "599");
}

}  // namespace
}  // namespace postwren::platform::http
