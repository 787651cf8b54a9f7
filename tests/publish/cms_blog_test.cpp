// Publishing to loopback blogs: Python's XML-RPC server over http and https with the
// test authority, and plain handlers for the replies a real server rarely gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/json/text_writer.hpp"
#include "blog_peer_test.hpp"
#include "publish/cms.hpp"
#include "raw_client.hpp"
#include "test_support/eventually.hpp"

namespace postwren::publish::cms {
namespace {

using namespace std::chrono_literals;
using test_peers::BlogPeer;
using test_peers::Route;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class CmsBlogTest : public test_peers::BlogPeerTest {
 protected:
  static CmsAccount account_for(std::string endpoint, std::string password = "s3cret") {
    CmsAccount a;
    a.id = "blog1";
    a.name = "Blog";
    a.type = "wordpress";
    a.endpoint = std::move(endpoint);
    a.username = "writer";
    a.password = std::move(password);
    a.enabled = true;
    return a;
  }

  static ClientOptions options() {
    ClientOptions o;
    o.extra_ca_file = test_ca().ca_file();
    o.connect_timeout = 5s;
    // Long enough that a loaded machine's slow TLS handshake is not taken for a stall.
    o.stall_timeout = 2s;
    return o;
  }

  static SyncResult publish(const CmsAccount& account, bool draft_only = true) {
    return sync_to_cms(account, article_, draft_only, options());
  }

  static std::string json(const SyncResult& r) { return *base::json::write_compact(to_value(r)); }

  static inline const ArticleInput article_{
      "Hello & <world>",   "# Hi",      std::nullopt, std::nullopt, std::vector<std::string>{"x", "y"},
      std::string("News"), std::nullopt};
};

TEST_F(CmsBlogTest, PublishesOverHttpsAndHttp) {
  auto& secure = blog();
  const auto account = account_for(secure.endpoint());
  EXPECT_EQ(json(publish(account)), R"({"platform":"blog1","success":true,"postId":"101","postUrl":")" +
                                        secure.endpoint().substr(0, secure.endpoint().size() - 11) +
                                        R"(/?p=101","draftOnly":true,"error":null,"message":"已保存为草稿"})");
  auto calls = secure.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["body"], build_new_post_body(account, article_, true));
  EXPECT_EQ(calls[0]["method"], "metaWeblog.newPost");
  EXPECT_EQ(calls[0]["params"],
            nlohmann::json::parse(R"(["1","writer","s3cret",{"title":"Hello & <world>","description":"# Hi",)"
                                  R"("post_status":"draft","categories":["News"],"mt_keywords":"x,y"},false])"));
  bool text_xml = false;
  for (const auto& h : calls[0]["headers"]) text_xml = text_xml || (h[0] == "Content-Type" && h[1] == "text/xml");
  EXPECT_TRUE(text_xml);

  auto& plain = blog({}, false);
  SyncResult published = publish(account_for(plain.endpoint()), false);
  EXPECT_TRUE(published.success) << json(published);
  EXPECT_EQ(published.message, "已发布");
  EXPECT_EQ(published.draft_only, false);
  EXPECT_EQ(plain.calls().at(0)["params"][4], true);
}

TEST_F(CmsBlogTest, AnIntegerPostIdIsAPost) {
  auto& b = blog({.int_ids = true});
  SyncResult r = publish(account_for(b.endpoint()));
  EXPECT_TRUE(r.success) << json(r);
  EXPECT_EQ(r.post_id, "101");
}

TEST_F(CmsBlogTest, AWrongPasswordIsTheBlogsFault) {
  auto& b = blog();
  SyncResult r = publish(account_for(b.endpoint(), "wrong"));
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.platform, "blog1");
  EXPECT_EQ(r.draft_only, true);
  ASSERT_TRUE(r.error);
  EXPECT_THAT(*r.error, StartsWith("XML-RPC fault: <?xml"));
  EXPECT_THAT(*r.error, HasSubstr("Incorrect username or password."));
  EXPECT_FALSE(r.post_id);
  EXPECT_FALSE(r.message);
}

TEST_F(CmsBlogTest, RepliesThatAreNoPost) {
  // 300 bytes of the fault end inside its first Chinese character.
  const std::string fault_head =
      "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultString</name><value><string>";
  const std::string fault_body = fault_head + std::string(299 - fault_head.size(), 'x') +
                                 "错误</string></value></member></struct></value></fault></methodResponse>";
  auto& peer = serve({
      {"/500", Route{.status = 500, .body = "<methodResponse><fault>no</fault></methodResponse>"}},
      {"/599", Route{.status = 599, .body = "odd"}},
      {"/latin1",
       Route{.status = 502, .headers = {{"Content-Type", "text/plain; charset=ISO-8859-1"}}, .body = "caf\xE9"}},
      {"/garbage", Route{.status = 200, .body = "<html>oops</html>"}},
      {"/fault", Route{.status = 200, .body = fault_body}},
      {"/int", Route{.status = 200,
                     .body = "<methodResponse><params><param><value><int>42</int></value></param>"
                             "</params></methodResponse>"}},
      {"/moved", Route{.status = 307, .headers = {{"Location", "/int"}}, .body = "moved"}},
  });
  auto error_of = [&](const std::string& path) {
    return publish(account_for(peer.url(path))).error.value_or("<none>");
  };

  EXPECT_EQ(error_of("/500"), "HTTP 500 Internal Server Error: <methodResponse><fault>no</fault></methodResponse>");
  EXPECT_EQ(error_of("/599"), "HTTP 599 <unknown status code>: odd");
  EXPECT_EQ(error_of("/latin1"), "HTTP 502 Bad Gateway: café");
  EXPECT_EQ(error_of("/garbage"), "Serialization error: unexpected XML-RPC response: <html>oops</html>");
  EXPECT_EQ(error_of("/fault"), "XML-RPC fault: " + fault_body.substr(0, 299));
  // The redirect is not followed: the password stays with the endpoint.
  EXPECT_EQ(error_of("/moved"), "HTTP 307 Temporary Redirect: moved");

  SyncResult posted = publish(account_for(peer.url("/int")));
  EXPECT_TRUE(posted.success) << json(posted);
  EXPECT_EQ(posted.post_url, peer.url("/int") + "/?p=42");

  std::vector<std::string> paths;
  for (const auto& r : peer.requests()) paths.push_back(r["path"]);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/int"), 1);
}

// A blog that quotes the request back puts the password into the error text, as sent
// (XML-escaped) or as it reads; either way only "***" remains.
TEST_F(CmsBlogTest, APasswordInTheReplyIsHidden) {
  const std::string password = "pa<ss>&w'rd";
  const std::string escaped = "pa&lt;ss&gt;&amp;w&apos;rd";
  auto& echo = blog({.echo_status = 500}, false);
  auto& peer = serve({{"/plain", Route{.status = 403, .body = "login failed for writer:" + password}},
                      {"/fault", Route{.body = "<methodResponse><fault><value><string>bad password " + escaped +
                                               "</string></value>faultCode</fault></methodResponse>"}}},
                     false);
  struct Case {
    std::string endpoint;
    std::string starts;
  };
  for (const auto& c :
       {Case{echo.endpoint(), "HTTP 500 Internal Server Error: <?xml"},
        Case{peer.url("/plain"), "HTTP 403 Forbidden: login failed for writer:***"},
        Case{peer.url("/fault"), "XML-RPC fault: <methodResponse><fault><value><string>bad password ***</string>"}}) {
    const std::string error = publish(account_for(c.endpoint, password)).error.value_or("<none>");
    EXPECT_THAT(error, StartsWith(c.starts)) << error;
    EXPECT_THAT(error, ::testing::Not(HasSubstr(escaped))) << error;
    EXPECT_THAT(error, ::testing::Not(HasSubstr("pa<ss>"))) << error;
    EXPECT_THAT(error, ::testing::Not(HasSubstr("pa&lt;"))) << error;
  }
  EXPECT_THAT(publish(account_for(echo.endpoint(), password)).error.value_or(""),
              HasSubstr("<param><value><string>***</string></value></param>"));
}

// The reply is read before the password is hidden in it: a password that is a word of
// every reply, or the new post's id, still gives the post.
TEST_F(CmsBlogTest, APasswordTheReplyHappensToHoldStillPublishes) {
  for (const std::string password : {"value", "p", "101"}) {
    auto& b = blog({.password = password});
    SyncResult r = publish(account_for(b.endpoint(), password));
    EXPECT_TRUE(r.success) << json(r);
    EXPECT_EQ(r.post_id, "101") << password;
    EXPECT_EQ(r.post_url, b.endpoint().substr(0, b.endpoint().size() - 11) + "/?p=101") << password;
    EXPECT_EQ(b.calls().size(), 1u);
  }
}

// A blog that gives the password back in another form than it was sent in: the UTF-8
// request labelled Latin-1, character references, percent-encoding, Base64.
TEST_F(CmsBlogTest, APasswordEchoedInAnotherFormIsHidden) {
  const std::string password = "pässwörd";
  auto& latin1 =
      blog({.password = password, .echo_status = 500, .echo_content_type = "text/xml; charset=ISO-8859-1"}, false);
  const std::string latin1_error = publish(account_for(latin1.endpoint(), password)).error.value_or("<none>");
  EXPECT_THAT(latin1_error, StartsWith("HTTP 500 Internal Server Error: <?xml"));
  EXPECT_THAT(latin1_error, HasSubstr("<param><value><string>***</string></value></param>"));
  EXPECT_THAT(latin1_error, ::testing::Not(HasSubstr("p\xC3\x83\xC2\xA4ss")));

  auto& peer = serve({{"/forms", Route{.status = 403,
                                       .body = "refs p&#228;ssw&#xF6;rd, url p%C3%A4ssw%C3%B6rd, "
                                               "basic d3JpdGVyOnDDpHNzd8O2cmQ="}}},
                     false);
  EXPECT_EQ(publish(account_for(peer.url("/forms"), password)).error,
            "HTTP 403 Forbidden: refs ***, url ***, basic d3JpdGVyOn***Q=");
}

// However steadily a blog drips its reply, the total limit ends the request; a cancel
// ends it sooner, and a request cancelled before it starts is never sent.
TEST_F(CmsBlogTest, ASlowBlogIsCutOffOrCancelled) {
  auto& dripping = blog({.drip = 100ms}, false);
  ClientOptions limited = options();
  // Long enough for the head to come first on a busy machine: the limit then ends the
  // dripping body.
  limited.total_timeout = 5s;
  SyncResult timed_out = sync_to_cms(account_for(dripping.endpoint()), article_, true, limited);
  EXPECT_FALSE(timed_out.success);
  EXPECT_THAT(timed_out.error.value_or(""), StartsWith("read response failed: "));
  EXPECT_THAT(timed_out.error.value_or(""), HasSubstr("timed out"));

  std::atomic<bool> cancel = false;
  std::thread canceller([&] {
    test_support::eventually([&] { return dripping.calls().size() == 2; });
    cancel = true;
  });
  SyncResult cancelled =
      sync_to_cms(account_for(dripping.endpoint()), article_, true, options(), [&] { return cancel.load(); });
  canceller.join();
  // Whether the head was in yet decides the stage the cancel met.
  EXPECT_THAT(cancelled.error.value_or(""),
              ::testing::AnyOf("request failed: cancelled", "read response failed: cancelled"));

  EXPECT_EQ(sync_to_cms(account_for(dripping.endpoint()), article_, true, options(), [] { return true; }).error,
            "request failed: cancelled");
  EXPECT_EQ(dripping.calls().size(), 2u);
}

// A long reply is quoted by its start. An error page says how long it was; a fault
// and a reply that holds no post say themselves that they give the reply's first
// bytes, and their texts end there.
TEST_F(CmsBlogTest, LongRepliesAreQuotedByTheirStart) {
  const std::string page = "<html>" + std::string(7 << 20, 'x') + "</html>";
  const std::string fault = "<methodResponse><fault>" + std::string(7 << 20, 'f') + "</fault></methodResponse>";
  const std::string junk = "<methodResponse>" + std::string(7 << 20, 'j');
  auto& peer = serve(
      {{"/page", Route{.status = 502, .body = page}}, {"/fault", Route{.body = fault}}, {"/junk", Route{.body = junk}}},
      false);
  const auto cut = [](const std::string& text, std::size_t bytes) {
    return text.substr(0, bytes) + " [cut: " + std::to_string(text.size()) + " bytes in all]";
  };
  EXPECT_EQ(publish(account_for(peer.url("/page"))).error, "HTTP 502 Bad Gateway: " + cut(page, 300));
  EXPECT_EQ(publish(account_for(peer.url("/fault"))).error, "XML-RPC fault: " + fault.substr(0, 300));
  EXPECT_EQ(publish(account_for(peer.url("/junk"))).error,
            "Serialization error: unexpected XML-RPC response: " + junk.substr(0, 200));
}

TEST_F(CmsBlogTest, RequestsThatCannotBeSentOrRead) {
  auto& peer = serve({{"/silent", Route{.stall = Route::Stall::BeforeHead}},
                      {"/half", Route{.status = 200, .body = std::string(64, 'x'), .stall = Route::Stall::InBody}}});
  auto error_of = [&](const CmsAccount& a, const ClientOptions& o) {
    return sync_to_cms(a, article_, true, o).error.value_or("<none>");
  };

  EXPECT_THAT(error_of(account_for(peer.url("/silent")), options()), StartsWith("request failed: transfer stalled"));
  EXPECT_THAT(error_of(account_for(peer.url("/half")), options()), StartsWith("read response failed: "));

  ClientOptions untrusting = options();
  untrusting.extra_ca_file.reset();
  EXPECT_THAT(error_of(account_for(peer.url("/silent")), untrusting), StartsWith("request failed: "));
  const std::string closed = "http://127.0.0.1:" + std::to_string(test_peers::free_port()) + "/xmlrpc.php";
  EXPECT_THAT(error_of(account_for(closed), options()), StartsWith("request failed: "));
  EXPECT_THAT(error_of(account_for("ftp://127.0.0.1/xmlrpc.php"), options()), StartsWith("request failed: "));
  EXPECT_THAT(error_of(account_for("http://127.0.0.1:99999/xmlrpc.php"), options()), StartsWith("request failed: "));
  EXPECT_THAT(error_of(account_for(""), options()), StartsWith("request failed: "));

  ClientOptions small = options();
  small.max_reply_bytes = 10;
  auto& big = serve({{"/big", Route{.body = std::string(100, 'x')}}}, false);
  EXPECT_EQ(error_of(account_for(big.url("/big")), small),
            "read response failed: response body is larger than 10 bytes");
}

}  // namespace
}  // namespace postwren::publish::cms
