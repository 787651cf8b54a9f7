// Publishing through `postwren --headless`: the platform list, login checks and
// publish runs over the JSON-lines channel, with the test extension paired to the
// program's bridge and two loopback blogs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/running_program.hpp"
#include "blog_peer_test.hpp"
#include "extension_peer.hpp"
#include "plugin/plugin_fixture.hpp"
#include "postwren/build_settings.hpp"
#include "test_support/eventually.hpp"

namespace postwren {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using test_peers::BlogPeer;
using test_peers::ExtensionPeer;
using test_support::eventually;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the real program against peers inside the test process: SetUp puts the plugin and the blogs
// in place, then starts it. Tests send calls through reply() or the helpers here and check what
// came back, what the blogs recorded in calls(), and the files under data_dir(). The call id id_
// is shared by all of these and is raised for each call, so after a call it still names that call.
class PublishChannel : public test_support::RunningProgramTest {
 protected:
  void SetUp() override {
    RunningProgramTest::SetUp();
    // Written before the program starts, so the plugin is there from the first call on;
    // list_platforms later shows it as "demo".
    plugin::test::write_plugin(data_dir() / "plugins", "demo");
    // The pointers in blogs_ do not own the blogs; those belong to blog_peers_, so blogs_ must not
    // be used beyond it.
    for (int i = 0; i < 2; ++i) blogs_.push_back(&blog());
    // program_args_ is read here and not in a constructor, which is why a subclass can still
    // replace it in its own constructor.
    start(program_args_);
  }

  // A loopback blog over plain HTTP.
  BlogPeer& blog(const BlogPeer::Options& options = {}) { return blog_peers_.blog(options, false); }

  // The reply to one call and the "sync:progress" events that came before it.
  std::pair<Json, std::vector<Json>> reply_with_progress(const std::string& cmd, const Json& args) {
    // Raised before use, so id_ stays the id of the latest call; checks such as {"id", id_} after
    // a reply depend on that.
    const int id = ++id_;
    process_->send_line(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    std::vector<Json> progress;
    // Events and replies share one stream. Progress payloads are collected in order of arrival,
    // other events and replies with another id are dropped, and the reply with this id ends the
    // loop. Progress arriving after the reply is not seen.
    while (auto line = process_->read_line()) {
      Json message = Json::parse(*line);
      if (message.contains("event")) {
        if (message["event"] == "sync:progress") progress.push_back(message["payload"]);
      } else if (message["id"] == id) {
        return {message, progress};
      }
    }
    // Reached when the output ends or gives no further line. The failure does not stop the test,
    // and the caller gets a null reply, on which contains("ok") is false.
    ADD_FAILURE() << cmd << " got no reply\n" << process_->stderr_text();
    return {};
  }

  // The default password is the one the blogs from SetUp accept; another one makes an account
  // whose login the blog refuses.
  void save_account(const std::string& id, const BlogPeer& blog, const std::string& password = "s3cret") {
    save_account(id, blog.endpoint(), password);
  }
  void save_account(const std::string& id, const std::string& endpoint, const std::string& password) {
    Json account = {{"id", id},
                    {"name", "Blog " + id},
                    {"type", "wordpress"},
                    {"endpoint", endpoint},
                    {"username", "writer"},
                    {"password", password},
                    {"blogId", nullptr},
                    {"enabled", true}};
    // Saving succeeds with a null result even for a wrong password: the blog is not asked to
    // confirm it here, so a bad login shows up later, when publishing.
    Json saved = reply("save_account", {{"account", account}});
    EXPECT_EQ(saved, Json({{"id", id_}, {"ok", nullptr}}));
  }

  // Returns an extension the program already treats as ready. The order matters: connect, pair
  // with the default token, receive the script deployment, then wait for the program's own view of
  // the session. Set a responder on the result before making a call that needs an answer from it.
  std::unique_ptr<ExtensionPeer> paired_extension() {
    auto peer = ExtensionPeer::connect(port_);
    EXPECT_TRUE(peer) << peer.error();
    auto hello = (*peer)->pair(build::kDefaultPairingToken, {"zhihu"});
    EXPECT_TRUE(hello && (*hello)["type"] == "hello.ok");
    EXPECT_TRUE((*peer)->wait_for("script.deploy"));
    // The program may turn the session ready a moment after the extension has its frame, hence the
    // polling. Each poll is a call of its own and raises id_ by one or more in total.
    EXPECT_TRUE(eventually([&] { return reply("bridge_status")["ok"]["session"] == "ready"; }));
    return std::move(*peer);
  }

  static Json article() {
    return {{"title", "Hello"}, {"markdown", "# Hello"}, {"tags", {"a", "b"}}, {"category", "News"}};
  }

  // How a subclass starts the program instead.
  std::vector<std::string> program_args_ = program_args();
  test_peers::BlogPeers blog_peers_;
  test_peers::HttpPeers http_peers_;
  std::vector<BlogPeer*> blogs_;  // two well-behaved blogs
};

// Answers login checks for zhihu and publish jobs with a progress report and a post
// per platform, drafts as the job asks.
std::vector<std::string> extension_answers(const test_peers::Json& m) {
  // The requestId goes back unchanged, as it ties the answer to its question. The braces around
  // the result make an array holding one object.
  if (m["type"] == "auth.check") {
    return {Json{{"type", "auth.result"},
                 {"requestId", m["requestId"]},
                 {"results", {{{"platformId", "zhihu"}, {"isAuthenticated", true}, {"username", "zh-user"}}}}}
                .dump()};
  }
  // Messages of other types get no answer at all.
  if (m["type"] != "sync.start") return {};
  // Frames go out in this order: one progress report per platform, then a single result for the
  // job. For ["demo","zhihu"] that is three frames, the result last.
  std::vector<std::string> frames;
  Json results = Json::array();
  for (const auto& id : m["platformIds"]) {
    frames.push_back(Json{{"type", "sync.progress"},
                          {"jobId", m["jobId"]},
                          {"platformId", id},
                          {"phase", "fill"},
                          {"message", "filling the editor"}}
                         .dump());
    results.push_back(
        {{"platform", id}, {"success", true}, {"postId", "p-" + id.get<std::string>()}, {"draftOnly", m["draftOnly"]}});
  }
  frames.push_back(Json{{"type", "sync.result"}, {"jobId", m["jobId"]}, {"results", results}}.dump());
  return frames;
}

// One long scenario, as the later checks build on the earlier runs: the post numbers, the history
// and the audit events add up from the draft run to the publish run to the dropped one.
TEST_F(PublishChannel, PublishesToTheExtensionAndTwoBlogs) {
  save_account("one", *blogs_[0]);
  save_account("two", *blogs_[1]);
  save_account("locked", *blogs_[0], "wrong");

  Json platforms = reply("list_platforms")["ok"];
  ASSERT_EQ(platforms.size(), 4u) << platforms.dump();
  EXPECT_EQ(platforms[0]["id"], "demo");
  EXPECT_EQ(platforms[0]["source"], "plugin");
  std::vector<std::string> accounts;
  for (std::size_t i = 1; i < platforms.size(); ++i) {
    EXPECT_EQ(platforms[i]["source"], "cms");
    accounts.push_back(platforms[i]["id"]);
  }
  // The order of the accounts is not part of what is checked, so they are sorted first; the plugin
  // standing ahead of them is.
  std::sort(accounts.begin(), accounts.end());
  EXPECT_EQ(accounts, (std::vector<std::string>{"cms:locked", "cms:one", "cms:two"}));

  // Comparing the dumped text also fixes the order of the keys and the presence of the null
  // fields, which a comparison by field would miss.
  EXPECT_EQ(reply("check_platform_auth", {{"platformId", "cms:one"}})["ok"].dump(),
            R"({"isAuthenticated":true,"username":"writer","userId":null,"avatar":null,"error":null})");
  // An unknown account is an answer with an error text inside "ok", not a failed call.
  EXPECT_EQ(reply("check_platform_auth", {{"platformId", "cms:nope"}})["ok"]["error"], "CMS 账户不存在");

  auto peer = paired_extension();
  peer->set_responder(extension_answers);
  EXPECT_EQ(reply("check_platform_auth", {{"platformId", "zhihu"}})["ok"].dump(),
            R"({"isAuthenticated":true,"username":"zh-user","userId":null,"avatar":null,"error":null})");

  // Drafts by default: two extension platforms, two blogs.
  const Json ids = {"demo", "cms:one", "zhihu", "cms:two"};
  // Results come back grouped, not in the order asked for: demo, cms:one, zhihu, cms:two returns
  // as demo, zhihu, one, two, the extension's platforms ahead of the blogs.
  auto [drafts, progress] = reply_with_progress("sync_article", {{"article", article()}, {"platformIds", ids}});
  ASSERT_TRUE(drafts.contains("ok")) << drafts.dump();
  const Json& results = drafts["ok"];
  ASSERT_EQ(results.size(), 4u) << results.dump();
  EXPECT_EQ(results[0]["platform"], "demo");
  EXPECT_EQ(results[1]["platform"], "zhihu");
  // Cutting 11 characters, the length of "/xmlrpc.php", leaves the site's root for the post's
  // address. The result names the account "one", without the "cms:" it was asked for with.
  EXPECT_EQ(results[2].dump(), R"({"platform":"one","success":true,"postId":"101","postUrl":")" +
                                   blogs_[0]->endpoint().substr(0, blogs_[0]->endpoint().size() - 11) +
                                   R"(/?p=101","draftOnly":true,"error":null,"message":"已保存为草稿"})");
  EXPECT_EQ(results[3]["platform"], "two");
  EXPECT_EQ(results[3]["success"], true);
  // One event for each of the two extension platforms; the blogs report none. The extension's
  // "phase" reaches the channel as "stage".
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[1]["progress"].dump(), R"({"platform":"zhihu","stage":"fill","message":"filling the editor"})");
  auto start = peer->wait_for("sync.start");
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["platformIds"], test_peers::Json::parse(R"(["demo","zhihu"])"));
  // Two platforms but one script: demo comes from a plugin, while zhihu needs no script sent
  // along.
  EXPECT_EQ((*start)["pluginScripts"].size(), 1u);
  EXPECT_EQ(progress[0]["jobId"], (*start)["jobId"]);

  // Publish mode: published posts; a wrong password is that blog's failure.
  Json published = reply("sync_article", {{"article", article()},
                                          {"platformIds", {"zhihu", "cms:two", "cms:locked"}},
                                          {"options", {{"publishMode", "publish"}}}})["ok"];
  ASSERT_EQ(published.size(), 3u) << published.dump();
  EXPECT_EQ(published[0]["draftOnly"], false);
  EXPECT_EQ(published[1]["message"], "已发布");
  // Posts are numbered from 101 in each blog, and the draft run already made one here, so this is
  // 102.
  EXPECT_EQ(published[1]["postId"], "102");
  EXPECT_EQ(blogs_[1]->calls().back()["params"][3]["post_status"], "publish");
  EXPECT_EQ(published[2]["platform"], "locked");
  EXPECT_EQ(published[2]["success"], false);
  // The refused login stays in this blog's entry; the call itself still answers with "ok" and the
  // other two posts stand.
  EXPECT_THAT(published[2]["error"].get<std::string>(), StartsWith("XML-RPC fault: "));

  // The newest run comes first: entry 0 is the publish run, partial because of the locked account,
  // and entry 1 the draft run.
  Json history = reply("list_history")["ok"];
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["overallStatus"], "partial");
  EXPECT_EQ(history[0]["platforms"], Json({"zhihu", "cms:two", "cms:locked"}));
  EXPECT_EQ(history[1]["overallStatus"], "success");
  Json audit = reply("list_audit_events", {{"query", {{"limit", 10}, {"offset", 0}}}})["ok"];
  std::vector<Json> syncs;
  // The audit list may hold other actions as well, so the sync events are picked out before they
  // are counted.
  for (const auto& e : audit) {
    if (e["action"] == "sync") syncs.push_back(e);
  }
  ASSERT_EQ(syncs.size(), 2u);
  EXPECT_EQ(syncs[0]["details"], R"(platforms=["zhihu", "cms:two", "cms:locked"], success=2/3)");
  EXPECT_EQ(syncs[1]["status"], "success");

  // The extension goes away in the middle of a job.
  peer->set_responder([&](const test_peers::Json& m) -> std::vector<std::string> {
    if (m["type"] == "sync.start") peer->drop();
    return {};
  });
  // Losing the extension fails the whole call, although a blog was also asked for, and the run
  // leaves no history entry: the count below is still 2.
  EXPECT_EQ(reply("sync_article", {{"article", article()}, {"platformIds", {"zhihu", "cms:one"}}})["err"],
            "extension-not-connected");
  EXPECT_EQ(reply("list_history")["ok"].size(), 2u);
  // Cancelling with no publish under way is accepted and does nothing visible.
  Json cancelled = reply("cancel_sync");
  EXPECT_EQ(cancelled, Json({{"id", id_}, {"ok", nullptr}}));
}

// The stored form of a password that cannot be revealed never goes to the blog: the
// account fails with the text a login check gives, and the other platforms go on.
TEST_F(PublishChannel, AnAccountWhosePasswordCannotBeRevealedIsNotSent) {
  save_account("good", *blogs_[0]);
  save_account("broken", *blogs_[1]);
  const std::vector<std::string> unreadable = {
      "__ENC__" + std::string(43, 'A') + "=",  // another key's ciphertext, or none at all
      "__KEYRING__",                           // the keychain item is gone
  };
  for (const auto& stored : unreadable) {
    // The stored password is swapped while the program runs, so the check depends on the program
    // reading the file again for its next call.
    Json accounts = Json::parse(std::ifstream(data_dir() / "accounts.json"));
    accounts["broken"]["password"] = stored;
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the next call is sent.
    std::ofstream(data_dir() / "accounts.json") << accounts.dump(2);
    const Json login = reply("check_platform_auth", {{"platformId", "cms:broken"}});
    ASSERT_TRUE(login.contains("err")) << login.dump();

    Json results = reply("sync_article", {{"article", article()}, {"platformIds", {"cms:broken", "cms:good"}}})["ok"];
    ASSERT_EQ(results.size(), 2u) << results.dump();
    // An account that fails before its blog is contacted keeps the "cms:" prefix in its result,
    // unlike a blog that was reached, which appears by its bare id.
    EXPECT_EQ(results[0]["platform"], "cms:broken");
    EXPECT_EQ(results[0]["success"], false);
    EXPECT_EQ(results[0]["error"], login["err"]) << stored;
    EXPECT_EQ(results[1]["success"], true);
  }
  // Neither the login checks nor the publish runs contacted this blog. The good one was called
  // twice, once per round of the loop.
  EXPECT_TRUE(blogs_[1]->calls().empty());
  EXPECT_EQ(blogs_[0]->calls().size(), 2u);
}

// A password that is a word of every blog reply ("value") was hidden in the reply
// before the reply was read: the post the blog had made was reported as a failure
// ("unexpected XML-RPC response"), and a second try made a second post.
TEST_F(PublishChannel, APasswordThatIsAWordOfEveryReplyStillPublishes) {
  auto& quoting = blog({.password = "value"});
  save_account("v", quoting, "value");
  Json results =
      reply("sync_article",
            {{"article", article()}, {"platformIds", {"cms:v"}}, {"options", {{"publishMode", "publish"}}}})["ok"];
  ASSERT_EQ(results.size(), 1u) << results.dump();
  const std::string site = quoting.endpoint().substr(0, quoting.endpoint().size() - 11);
  EXPECT_EQ(results[0].dump(), R"({"platform":"v","success":true,"postId":"101","postUrl":")" + site +
                                   R"(/?p=101","draftOnly":false,"error":null,"message":"已发布"})");
  // Exactly one request: the post was recognised as made, and nothing was sent again.
  EXPECT_EQ(quoting.calls().size(), 1u);
  Json history = reply("list_history")["ok"];
  ASSERT_EQ(history.size(), 1u) << history.dump();
  EXPECT_EQ(history[0]["overallStatus"], "success");
  EXPECT_EQ(history[0]["results"][0]["success"], true);
  EXPECT_EQ(history[0]["results"][0]["postId"], "101");
  EXPECT_EQ(history[0]["results"][0]["postUrl"], site + "/?p=101");
}

// A malformed call is answered with "err" that names the argument at fault. The account "x" does
// not exist, yet the first error is about `options`, so the arguments are read before the
// platforms are looked up.
TEST_F(PublishChannel, ArgumentsAreCheckedBeforeAnythingRuns) {
  EXPECT_EQ(reply("sync_article",
                  {{"article", article()}, {"platformIds", {"cms:x"}}, {"options", {{"publishMode", nullptr}}}})["err"],
            "invalid args `options` for command `sync_article`: invalid type: null, expected a string");
  EXPECT_EQ(reply("sync_article", {{"article", {{"markdown", "M"}}}, {"platformIds", Json::array()}})["err"],
            "invalid args `article` for command `sync_article`: missing field `title`");
  EXPECT_THAT(reply("sync_article", {{"article", article()}})["err"].get<std::string>(), HasSubstr("platformIds"));
  EXPECT_THAT(reply("platform_publish_defaults")["err"].get<std::string>(), HasSubstr("platformId"));
  EXPECT_EQ(reply("platform_ai_scenes", {{"platformId", "demo"}})["ok"], nullptr);
  // None of the refused calls left a run in the history.
  EXPECT_EQ(reply("list_history")["ok"], Json::array());
}

// The program with a short total limit for blog requests, against a blog that drips
// its reply, blogs that echo each request back with an error status and one that
// answers with a long error page. The limit leaves a busy machine the time for a whole
// answer of the others, and for the dripping blog's head.
class PublishToMisbehavingBlogs : public PublishChannel {
 protected:
  // Set in the constructor, thus before SetUp starts the program with it.
  PublishToMisbehavingBlogs() { program_args_ = program_args({"--blog-total-timeout-ms", "5000"}); }

  // Sends sync_article, then cancel_sync once `waiting` holds; the two replies.
  std::pair<Json, Json> publish_then_cancel(const Json& args, const std::function<bool()>& waiting) {
    // Both calls are open at the same time, so reply(), which waits for its own answer, cannot be
    // used. Waiting for the condition makes sure the cancel meets a publish that is under way.
    const int publish_id = ++id_;
    process_->send_line(Json{{"id", publish_id}, {"cmd", "sync_article"}, {"args", args}}.dump());
    EXPECT_TRUE(test_support::eventually(waiting));
    const int cancel_id = ++id_;
    process_->send_line(Json{{"id", cancel_id}, {"cmd", "cancel_sync"}, {"args", Json::object()}}.dump());
    std::map<int, Json> replies;
    // The two replies may arrive in either order and are therefore filed by id. If the output ends
    // early, the missing one is returned as null.
    while (replies.size() < 2) {
      auto line = next_reply(*process_);
      if (!line) {
        ADD_FAILURE() << "no reply\n" << process_->stderr_text();
        break;
      }
      Json message = Json::parse(*line);
      replies[message["id"].get<int>()] = message;
    }
    return {replies[publish_id], replies[cancel_id]};
  }
};

TEST_F(PublishToMisbehavingBlogs, ADrippingBlogIsCutOffAndCanBeCancelled) {
  auto& slow = blog({.drip = 100ms});
  save_account("slow", slow);
  save_account("good", *blogs_[0]);
  const Json ids = {"cms:slow", "cms:good"};

  // The slow blog's head arrives in time but its body does not end within the 5000 ms, hence an
  // error from reading the response. This run leaves one call in slow.calls(), which is why the
  // next run waits for the count to reach 2.
  Json timed_out = reply("sync_article", {{"article", article()}, {"platformIds", ids}})["ok"];
  ASSERT_EQ(timed_out.size(), 2u) << timed_out.dump();
  ASSERT_TRUE(timed_out[0]["error"].is_string()) << timed_out.dump();
  EXPECT_THAT(timed_out[0]["error"].get<std::string>(), StartsWith("read response failed: "));
  EXPECT_THAT(timed_out[0]["error"].get<std::string>(), HasSubstr("timed out"));
  EXPECT_EQ(timed_out[1]["success"], true);

  // The blog published to first keeps its post.
  auto [run, cancel] = publish_then_cancel({{"article", article()}, {"platformIds", {"cms:good", "cms:slow"}}},
                                           [&] { return slow.calls().size() == 2; });
  EXPECT_EQ(cancel["ok"], nullptr) << cancel.dump();
  // A cancelled run still answers with "ok" and an entry per platform; the cancel appears as the
  // error of the blog it interrupted.
  ASSERT_EQ(run["ok"].size(), 2u) << run.dump();
  EXPECT_EQ(run["ok"][0]["success"], true);
  // Whether the head was in yet decides the stage the cancel met.
  EXPECT_THAT(run["ok"][1]["error"].get<std::string>(),
              ::testing::AnyOf("request failed: cancelled", "read response failed: cancelled"));
  EXPECT_EQ(reply("list_history")["ok"][0]["results"][1]["error"], run["ok"][1]["error"]);
}

TEST_F(PublishToMisbehavingBlogs, AnEchoedPasswordIsHiddenFromResultsAndHistory) {
  const std::string password = "s3cr&t<pw>";
  // The form the password takes inside XML, and so the form an echoed request carries. Searching a
  // reply for the plain password alone would not find it.
  const std::string escaped = "s3cr&amp;t&lt;pw&gt;";
  auto& echo = blog({.echo_status = 500});
  save_account("echo", echo, password);
  Json results = reply("sync_article", {{"article", article()}, {"platformIds", {"cms:echo"}}})["ok"];
  ASSERT_EQ(results.size(), 1u) << results.dump();
  const std::string error = results[0]["error"];
  EXPECT_THAT(error, StartsWith("HTTP 500 Internal Server Error: <?xml"));
  EXPECT_THAT(error, HasSubstr("<param><value><string>***</string></value></param>"));
  std::stringstream history;
  history << std::ifstream(data_dir() / "history.jsonl").rdbuf();
  // The two checks cover different forms: "s3cr&amp;t" does not contain "s3cr&t", so neither check
  // implies the other.
  for (const std::string& text : {error, history.str(), reply("list_history").dump()}) {
    EXPECT_THAT(text, Not(HasSubstr(escaped)));
    EXPECT_THAT(text, Not(HasSubstr("s3cr&t")));
  }
  // Shows that the entry was written with the mask in it; without this, an empty history file
  // would pass the checks above.
  EXPECT_THAT(history.str(), HasSubstr("***"));
}

// What results and the history quote of a reply is its start, without the password in
// the form the blog gave it back in.
TEST_F(PublishToMisbehavingBlogs, RepliesAreQuotedCutAndWithoutThePassword) {
  const std::string password = "pässwörd";
  auto& latin1 = blog({.password = password, .echo_status = 500, .echo_content_type = "text/xml; charset=ISO-8859-1"});
  save_account("echo", latin1, password);
  // The page is 6 + 7340032 = 7340038 bytes. The error quotes its first 300, "<html>" and 294
  // times x, and then gives the full size.
  const std::string page = "<html>" + std::string(7 << 20, 'x');
  auto& broken = http_peers_.serve({{"/xmlrpc.php", test_peers::Route{.status = 502, .body = page}}}, false);
  save_account("page", broken.url("/xmlrpc.php"), password);

  Json results = reply("sync_article", {{"article", article()}, {"platformIds", {"cms:echo", "cms:page"}}})["ok"];
  ASSERT_EQ(results.size(), 2u) << results.dump().substr(0, 1000);
  const std::string echoed = results[0]["error"];
  EXPECT_THAT(echoed, StartsWith("HTTP 500 Internal Server Error: <?xml"));
  EXPECT_THAT(echoed, HasSubstr("<param><value><string>***</string></value></param>"));
  EXPECT_EQ(results[1]["error"], "HTTP 502 Bad Gateway: " + page.substr(0, 300) +
                                     " [cut: " + std::to_string(page.size()) + " bytes in all]");

  std::stringstream history;
  history << std::ifstream(data_dir() / "history.jsonl").rdbuf();
  // The limit covers the whole file with both results in it, so the page of 7 MiB cannot have been
  // stored.
  EXPECT_LT(history.str().size(), 2000u);
  for (const std::string& text : {echoed, history.str(), reply("list_history").dump()}) {
    // The "ä" is sent as the UTF-8 bytes C3 A4. Read as ISO-8859-1 these are two characters, which
    // become C3 83 C2 A4 when written as UTF-8 again, so the password would show up in this form
    // and not as it was typed.
    EXPECT_THAT(text, Not(HasSubstr("p\xC3\x83\xC2\xA4ss"))) << text;
    EXPECT_THAT(text, Not(HasSubstr(password)));
  }
}

}  // namespace
}  // namespace postwren
