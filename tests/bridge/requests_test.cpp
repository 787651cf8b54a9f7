// Requests from the desktop to the test extension: replies, time limits, sessions that
// end mid-request, platform support and the publish job's progress.
#include <future>
#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"

namespace postwren::bridge {
namespace {

using manager::PageInfo;

// The key must be present: operator[] on a const Json cannot add a missing key, and reading one is
// undefined. A value that is not a string makes get throw. Job frames carry their id under "jobId"
// instead of the default key.
std::string id_of(const Json& m, const char* key = "requestId") { return m[key].get<std::string>(); }
std::string id_of(const ExtensionPeer::Message& m, const char* key = "requestId") { return id_of(m.json, key); }

// Answers one message type with the frame that `reply` builds.
ExtensionPeer::Responder answer(std::string type, std::function<std::string(const Json&)> reply) {
  // The responder owns its type and reply builder through the moves, so it can outlive this call.
  // An empty vector means that nothing is sent back, which leaves a request of another type to run
  // into its time limit.
  return [type = std::move(type), reply = std::move(reply)](const Json& m) -> std::vector<std::string> {
    if (m["type"] != type) return {};
    return {reply(m)};
  };
}

// Two enabled plugins, one of which has no readable script, so a single check can show both the
// digest that is passed on and the one that is left out.
class FakePlugins : public manager::InstalledPlugins {
 public:
  std::vector<std::string> enabled_plugin_ids(const platform::shell::AppHandle&) override { return {"demo", "broken"}; }
  std::expected<std::string, std::string> adapter_sha256(const platform::shell::AppHandle&,
                                                         const std::string& id) override {
    // Counted before the failure is decided, so a failed attempt shows in the total too.
    ++hashed;
    if (id == "broken") return std::unexpected("IO error: No such file or directory (os error 2)");
    return "d1";
  }
  int hashed = 0;
};

TEST_F(BridgeTest, CheckAuthIsAnsweredAndAcknowledged) {
  auto& bridge = start();
  // Both platforms are announced at pairing, because check_auth refuses an id that is neither a
  // capability of the extension nor an enabled plugin.
  auto peer = paired_peer({}, {"zhihu", "juejin"});
  peer->set_responder(answer("auth.check", [](const Json& m) {
    return R"({"type":"auth.result","requestId":")" + id_of(m) +
           R"(","results":[{"platformId":"juejin","isAuthenticated":false,"error":"login"},)"
           R"({"platformId":"zhihu","isAuthenticated":true,"username":"w","userId":"9","avatar":"a"}]})";
  }));
  auto results = bridge->check_auth({"zhihu", "juejin"});
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 2u);
  // The results keep the order of the reply, not of the request: zhihu was asked for first, but
  // juejin was answered first.
  EXPECT_EQ((*results)[0].first, "juejin");
  // Keys missing from the reply become nullopt, not empty strings. The fields stand in the order
  // authenticated, user name, user id, avatar, error.
  EXPECT_EQ((*results)[0].second,
            (infra::publishing::AuthResult{false, std::nullopt, std::nullopt, std::nullopt, "login"}));
  EXPECT_EQ((*results)[1].second, (infra::publishing::AuthResult{true, "w", "9", "a", std::nullopt}));
  auto check = peer->wait_for("auth.check");
  ASSERT_TRUE(check);
  EXPECT_EQ((*check)["platformIds"], Json::parse(R"(["zhihu","juejin"])"));
  // Neither id is a plugin, so the key is absent altogether instead of being sent as an empty
  // object.
  EXPECT_FALSE(check->json.contains("pluginScripts"));
  auto ack = peer->wait_for("bridge.ack");
  ASSERT_TRUE(ack);
  // Compared as text, so the order of the keys counts as well. The refId repeats the request id
  // that the bridge chose for the check.
  EXPECT_EQ(ack->text, R"({"type":"bridge.ack","refType":"auth.result","refId":")" + id_of(*check) + R"("})");
  // The reconnect request also stands after a check that an extension answered, not just after one
  // that found none.
  EXPECT_TRUE(bridge->status().reconnect_requested);
}

TEST_F(BridgeTest, RequestsWithoutAnExtension) {
  auto options = patient_options();
  options.timings.ready_wait = kShortLimit;
  auto& bridge = start(std::move(options));
  auto started = std::chrono::steady_clock::now();
  auto auth = bridge->check_auth({});
  // check_auth gives a missing extension the whole ready_wait to appear before it fails. Only the
  // lower bound is checked, so a slow machine cannot break the test.
  EXPECT_GE(std::chrono::steady_clock::now() - started, kShortLimit);
  ASSERT_FALSE(auth);
  EXPECT_EQ(error_of(auth), "extension-not-connected");
  EXPECT_TRUE(bridge->status().reconnect_requested);
  // Requests that do not wait for readiness fail at once.
  EXPECT_EQ(error_of(bridge->open_tab("u", true)), "extension-not-connected");
  EXPECT_EQ(error_of(bridge->request_deploy("s", "plugin", "00", std::nullopt)), "extension-not-connected");
  EXPECT_EQ(error_of(bridge->list_pages()), "extension-not-connected");
  bridge->send_bridge_ack("sync.result", "j");  // nothing to send to, nothing reported
}

TEST_F(BridgeTest, AReconnectRequestIsReportedForItsTime) {
  auto options = patient_options();
  options.timings.ready_wait = kShortLimit;
  options.timings.reconnect = kShortLimit;
  auto& bridge = start(std::move(options));
  EXPECT_EQ(error_of(bridge->check_auth({})), "extension-not-connected");
  // No call takes the request back; it lapses when its time has passed. That it was set is not
  // checked first, since with so short a limit it may already be over.
  EXPECT_TRUE(eventually([&] { return !bridge->status().reconnect_requested; }));
}

TEST_F(BridgeTest, UnsupportedPlatformsAreNamedInOrderWithRepeats) {
  auto options = patient_options();
  // The test keeps its own pointer to read the counter after the options have been moved into the
  // bridge.
  auto plugins = std::make_shared<FakePlugins>();
  options.plugins = plugins;
  auto& bridge = start(std::move(options));
  auto peer = paired_peer({}, {"zhihu"});
  auto refused = bridge->check_auth({"weibo", "zhihu", "demo", "weibo"});
  ASSERT_FALSE(refused);
  // zhihu is a capability and demo an enabled plugin, so only weibo is named, once for each time
  // it was asked for.
  EXPECT_EQ(error_of(refused), "platform-not-capable: weibo,weibo");
  // One unsupported id refuses the whole request: nothing is sent for zhihu and demo either.
  EXPECT_EQ(peer->count("auth.check"), 0u);

  // Enabled plugins get their script digests; one that fails is left out with a warning.
  peer->set_responder(answer("auth.check", [](const Json& m) {
    return R"({"type":"auth.result","requestId":")" + id_of(m) + R"(","results":[]})";
  }));
  // broken is enabled and therefore supported, so its failing digest costs it the entry in
  // pluginScripts but does not fail the check.
  ASSERT_TRUE(bridge->check_auth({"demo", "broken", "demo", "zhihu"}));
  auto check = peer->wait_for("auth.check");
  ASSERT_TRUE(check);
  EXPECT_EQ((*check)["pluginScripts"], Json::parse(R"({"demo":"d1"})"));
  // Two calls in all: demo is named twice but hashed once, and broken counts although it failed.
  EXPECT_EQ(plugins->hashed, 2);
  EXPECT_TRUE(
      logged("plugin sha256 compute failed for broken: IO error: No such file or directory (os error 2); skipping"));
}

TEST_F(BridgeTest, RequestsTimeOutAndForgetTheirWaiter) {
  auto options = patient_options();
  // Each kind of request has its own limit, and all five are shortened here. One left out would
  // keep its patient value and hold up the test.
  for (auto* limit : {&options.timings.auth, &options.timings.tabs, &options.timings.pages_list,
                      &options.timings.extract, &options.timings.deploy}) {
    *limit = kShortLimit;
  }
  auto& bridge = start(std::move(options));
  // The peer gets no responder, and Silent stops it from answering deploys as well, so every
  // request below has to run out.
  auto peer = paired_peer({.deploy = ExtensionPeer::DeployAnswer::Silent});
  auto started = std::chrono::steady_clock::now();
  auto auth = bridge->check_auth({});
  EXPECT_EQ(error_of(auth), "auth timeout");
  EXPECT_GE(std::chrono::steady_clock::now() - started, kShortLimit);
  EXPECT_EQ(error_of(bridge->open_tab("u", true)), "tabs.create timeout");
  EXPECT_EQ(error_of(bridge->list_pages()), "pages.list timeout");
  EXPECT_EQ(error_of(bridge->request_page_extract(3)), "pages.extract timeout");
  EXPECT_EQ(error_of(bridge->request_deploy("p", "plugin", "00", std::nullopt)), "deploy timeout");

  // A late reply finds no waiter; it is still acknowledged.
  auto check = peer->wait_for("auth.check");
  ASSERT_TRUE(check);
  peer->send_text(R"({"type":"auth.result","requestId":")" + id_of(*check) + R"(","results":[]})");
  auto ack = peer->wait_for("bridge.ack");
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)["refId"], id_of(*check));
  // Neither the five requests that ran out nor the reply that came too late ends the session.
  EXPECT_TRUE(bridge->status().connected);
}

TEST_F(BridgeTest, GarbageRepliesAreLoggedAndTheRequestTimesOut) {
  auto options = patient_options();
  options.timings.tabs = kShortLimit;
  auto& bridge = start(std::move(options));
  auto peer = paired_peer();
  peer->set_responder(answer("tabs.create", [](const Json& m) {
    return R"({"type":"tabs.result","requestId":")" + id_of(m) + R"(","ok":"yes"})";
  }));
  // The reply names the right request, but "yes" is no boolean, so the whole frame is rejected and
  // never reaches the waiter. The caller sees the time limit, not a parse error.
  EXPECT_EQ(error_of(bridge->open_tab("u", true)), "tabs.create timeout");
  EXPECT_TRUE(logged("bridge bad client message: invalid type: string \"yes\", expected a boolean"));
  EXPECT_TRUE(bridge->status().connected);
}

TEST_F(BridgeTest, ASessionThatEndsFailsEveryWaiterAtOnce) {
  auto& bridge = start();
  auto peer = paired_peer();
  // tabs.create stays unanswered to keep its waiter pending, and pages.list cuts the connection
  // while both requests are open.
  peer->set_responder([&](const Json& m) -> std::vector<std::string> {
    if (m["type"] == "pages.list") peer->drop();
    return {};
  });
  // Neither waits out its limit (kNever): each fails as not connected, not as timed out.
  auto tab = std::async(std::launch::async, [&] { return bridge->open_tab("u", true); });
  // The tab request must have reached the peer before list_pages causes the drop; otherwise it
  // might start after the session has ended and never have been a waiter of it.
  ASSERT_TRUE(peer->wait_for("tabs.create"));
  auto pages = bridge->list_pages();
  EXPECT_EQ(error_of(pages), "extension-not-connected");
  EXPECT_EQ(error_of(tab.get()), "extension-not-connected");
  EXPECT_TRUE(eventually([&] { return !bridge->status().connected; }));
}

TEST_F(BridgeTest, TabReplies) {
  auto& bridge = start();
  auto peer = paired_peer();
  int call = 0;
  peer->set_responder(answer("tabs.create", [&call](const Json& m) {
    std::string id = id_of(m);
    // The requests below run one after the other, so the counter pairs the first call with case 0,
    // and so on up to the fourth with the default.
    switch (call++) {
      case 0: return R"({"type":"tabs.result","requestId":")" + id + R"(","ok":true,"tabId":-5,"url":"u"})";
      case 1: return R"({"type":"tabs.result","requestId":")" + id + R"(","ok":true})";
      case 2: return R"({"type":"tabs.result","requestId":")" + id + R"(","ok":false,"error":"blocked"})";
      default: return R"({"type":"tabs.result","requestId":")" + id + R"(","ok":false})";
    }
  }));
  // The numeric tab id becomes text, sign included. PageInfo takes id, title and url in that
  // order, and the title missing from the reply is left empty.
  EXPECT_EQ(bridge->open_tab("u", true).value(), (PageInfo{"-5", "", "u"}));
  // ok alone makes a success; an id and a url that are not reported come back as empty strings.
  EXPECT_EQ(bridge->open_tab("u", true).value(), (PageInfo{"", "", ""}));
  // The extension's own error text is passed on as it is; the next call, whose reply has none,
  // gets a fixed text instead.
  EXPECT_EQ(error_of(bridge->open_tab("u", true)), "blocked");
  EXPECT_EQ(error_of(bridge->open_tab("u", false)), "tabs.create failed");
  auto sent = peer->wait_for("tabs.create");
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["url"], "u");
  // This is not the message of the last call, which went out with active false.
  EXPECT_EQ((*sent)["active"], true);
}

TEST_F(BridgeTest, PageListAndExtractReplies) {
  auto& bridge = start();
  auto peer = paired_peer();
  peer->set_responder([](const Json& m) -> std::vector<std::string> {
    if (m["type"] == "pages.list") {
      return {R"({"type":"pages.listResult","requestId":")" + id_of(m) +
              R"(","pages":[{"id":"1","url":"a","title":"A"},{"id":"2"}]})"};
    }
    // Only tab 9 yields a page, and its reply carries no title and no cover, to show what the
    // caller gets for them.
    if (m["type"] == "pages.extract" && m["tabId"] == 9) {
      return {R"({"type":"pages.extractResult","requestId":")" + id_of(m) + R"(","ok":true,"html":"<p>x</p>"})"};
    }
    if (m["type"] == "pages.extract") {
      return {R"({"type":"pages.extractResult","requestId":")" + id_of(m) + R"(","ok":false})"};
    }
    return {};
  });
  auto pages = bridge->list_pages();
  ASSERT_TRUE(pages) << pages.error();
  // The reply lists url before title while PageInfo holds the title first, hence "A" before "a".
  // The second page has just an id, and its other fields become empty.
  EXPECT_EQ(*pages, (std::vector<PageInfo>{{"1", "A", "a"}, {"2", "", ""}}));
  auto page = bridge->request_page_extract(9);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->html, "<p>x</p>");
  EXPECT_EQ(page->title, "");
  EXPECT_FALSE(page->cover);
  // A refusal without an error text is reported with a fixed message that names the request.
  EXPECT_EQ(error_of(bridge->request_page_extract(-1)), "pages.extract failed");
}

TEST_F(BridgeTest, ALaterDeployOfTheSameScriptClosesTheEarlierOne) {
  auto& bridge = start();
  // Silent keeps the deploys pending, so the second one meets a waiter that is still there.
  auto peer = paired_peer({.deploy = ExtensionPeer::DeployAnswer::Silent});
  ASSERT_TRUE(peer->wait_for("script.deploy"));  // the built-in adapter's
  auto first =
      std::async(std::launch::async, [&] { return bridge->request_deploy("p", "plugin", "01", std::nullopt); });
  // Waiting for the first deploy to arrive fixes the order of the two threads; without it, either
  // could be the later one.
  ASSERT_TRUE(peer->wait_for("script.deploy"));
  auto second =
      std::async(std::launch::async, [&] { return bridge->request_deploy("p", "plugin", "02", std::nullopt); });
  ASSERT_TRUE(peer->wait_for("script.deploy"));
  // Waiters are held by script id, and the digest makes no difference: "02" displaces "01" because
  // both are for p. The earlier caller learns this at once instead of waiting out its limit.
  EXPECT_EQ(error_of(first.get()), "deploy channel closed");
  peer->send_text(R"({"type":"script.deployStatus","scriptId":"p","sha256":"02","loaded":true})");
  auto report = second.get();
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->loaded);
  EXPECT_EQ(report->sha256, "02");
}

TEST_F(BridgeTest, ASyncJobRelaysProgressAndReturnsItsResults) {
  auto& bridge = start();
  auto peer = paired_peer({}, {"zhihu"});
  // Only progress is sent back, so the job keeps running until the test itself sends the result
  // further down.
  peer->set_responder(answer("sync.start", [](const Json& m) {
    std::string job = id_of(m, "jobId");
    return R"({"type":"sync.progress","jobId":")" + job + R"(","platformId":"zhihu","phase":"upload","message":"1/2"})";
  }));
  // From here on the name hides the fixture's start(), which has to be called before this line.
  protocol::ServerMessage::SyncStart start;
  start.article = {"T", "M", std::nullopt, std::nullopt, std::vector<std::string>{"t"}, std::nullopt, std::nullopt};
  start.platform_ids = {"zhihu"};
  start.draft_only = true;
  // run_sync_job blocks until the job ends, so it needs a thread of its own. The lambda refers to
  // the message, which must stay alive and unchanged until job.get().
  auto job = std::async(std::launch::async, [&] { return bridge->run_sync_job(start); });
  auto sent = peer->wait_for("sync.start");
  ASSERT_TRUE(sent);
  std::string job_id = id_of(*sent, "jobId");
  // The test sets no job id; the bridge gives the job one, and progress, cancel and result below
  // all refer to it.
  EXPECT_EQ(job_id.size(), 36u);
  EXPECT_TRUE(eventually([&] { return !events("sync:progress").empty(); }));
  // The event renames what the extension sent: platformId becomes platform and phase becomes
  // stage, nested under progress beside the job id.
  EXPECT_EQ(events("sync:progress")[0],
            R"({"jobId":")" + job_id + R"(","progress":{"platform":"zhihu","stage":"upload","message":"1/2"}})");
  // The current job can be cancelled while it runs.
  bridge->cancel_sync_job();
  auto cancel = peer->wait_for("sync.cancel");
  ASSERT_TRUE(cancel);
  EXPECT_EQ((*cancel)["jobId"], job_id);

  // The cancel was only a message to the extension: run_sync_job is still waiting, and this result
  // is what ends it.
  peer->send_text(R"({"type":"sync.result","jobId":")" + job_id +
                  R"(","results":[{"platform":"zhihu","success":true,"postUrl":"https://z.example/1"}]})");
  auto results = job.get();
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].post_url, "https://z.example/1");
  auto ack = peer->wait_for("bridge.ack");
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->text, R"({"type":"bridge.ack","refType":"sync.result","refId":")" + job_id + R"("})");
  // The job is over: nothing left to cancel.
  bridge->cancel_sync_job();
  // The one counted is the cancel sent while the job was running.
  EXPECT_EQ(count_sent(bridge, *peer, "sync.cancel"), 1u);
}

TEST_F(BridgeTest, ASyncJobTimesOutAndIsNoLongerCurrent) {
  auto options = patient_options();
  options.timings.sync = kShortLimit;
  auto& bridge = start(std::move(options));
  auto peer = paired_peer();
  protocol::ServerMessage::SyncStart start;
  start.article = {"T", "M"};
  EXPECT_EQ(error_of(bridge->run_sync_job(start)), "sync timeout");
  // The time limit has cleared the current job, so there is no id to cancel and nothing goes out,
  // although the extension is still paired.
  bridge->cancel_sync_job();
  EXPECT_EQ(count_sent(bridge, *peer, "sync.cancel"), 0u);
}

}  // namespace
}  // namespace postwren::bridge
