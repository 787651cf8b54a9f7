// Publishing an article through the test extension (the bridge's sync_article):
// readiness, platform support, plugin script digests, the "sync.start" it sends, the
// relayed progress and the results under the time limits.
#include <future>
#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"

namespace postwren::bridge {
namespace {

using infra::publishing::PublishJob;

// A plugin source with a fixed list of ids that records how it is used: listed counts the
// listings, and hashed keeps the ids in the order their digests were asked for. hashed has no
// lock, so the tests read it after sync_article has returned.
class FakePlugins : public manager::InstalledPlugins {
 public:
  explicit FakePlugins(std::vector<std::string> ids) : ids_(std::move(ids)) {}
  std::vector<std::string> enabled_plugin_ids(const platform::shell::AppHandle&) override {
    ++listed;
    return ids_;
  }
  std::expected<std::string, std::string> adapter_sha256(const platform::shell::AppHandle&,
                                                         const std::string& id) override {
    // Recorded before the outcome is decided, so hashed also shows the attempts that fail. The id
    // "broken" gets an error, which lets one job mix a good digest with a failed one.
    hashed.push_back(id);
    if (id == "broken") return std::unexpected("IO error: No such file or directory (os error 2)");
    return "sha-of-" + id;
  }
  std::atomic<int> listed{0};
  std::vector<std::string> hashed;

 private:
  std::vector<std::string> ids_;
};

// Fills in the article and the platform ids and leaves the other job fields at their defaults; a
// test that needs draft_only, action or the like sets them on the returned job.
PublishJob request_for(std::vector<std::string> ids) {
  PublishJob r;
  r.article = {"Title",      "# Body",    std::string("<h1>Body</h1>"), std::nullopt, std::vector<std::string>{"t"},
               std::nullopt, std::nullopt};
  r.platform_ids = std::move(ids);
  return r;
}

// Answers "sync.start" with one progress report and the results for every platform.
std::vector<std::string> answer_job(const Json& m) {
  if (m["type"] != "sync.start") return {};
  std::string job = m["jobId"].get<std::string>();
  std::string results;
  // One result per entry, repeats included, so a job for five ids of which two are repeats gets
  // five results. An empty list gives an empty results array.
  for (const auto& id : m["platformIds"]) {
    if (!results.empty()) results += ",";
    results += R"({"platform":")" + id.get<std::string>() + R"(","success":true,"draftOnly":true})";
  }
  // The progress report goes first because the result ends the job. Both carry the job id taken
  // from the request, which ties them to the waiting call.
  return {R"({"type":"sync.progress","jobId":")" + job + R"(","platformId":"x","phase":"start","message":"go"})",
          R"({"type":"sync.result","jobId":")" + job + R"(","results":[)" + results + "]}"};
}

class PublishTest : public BridgeTest {
 protected:
  // Keeps a second reference to the fake in plugins_, since the options are moved into the bridge
  // and the test still has to read the counters afterwards.
  ExtensionBridgeHandle& start_with(std::vector<std::string> plugin_ids, BridgeOptions options = patient_options()) {
    plugins_ = std::make_shared<FakePlugins>(std::move(plugin_ids));
    options.plugins = plugins_;
    return start(std::move(options));
  }
  std::shared_ptr<FakePlugins> plugins_;
};

TEST_F(PublishTest, NoExtensionEndsAfterTheReadyWaitAndLeavesAReconnectRequest) {
  auto options = patient_options();
  // With no extension paired, the call waits for this limit before it gives up, so a short one
  // keeps the test quick. The elapsed time is checked from below only, as a busy machine may take
  // longer.
  options.timings.ready_wait = kShortLimit;
  auto& bridge = start_with({}, std::move(options));
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(bridge->sync_article(request_for({"zhihu"}))), "extension-not-connected");
  EXPECT_GE(std::chrono::steady_clock::now() - before, kShortLimit);
  EXPECT_TRUE(bridge->status().reconnect_requested);
  ASSERT_FALSE(events("bridge:status").empty());
  EXPECT_NE(events("bridge:status").back().find(R"("reconnectRequested":true)"), std::string::npos);
}

TEST_F(PublishTest, AReadyExtensionGetsTheJobWithDigestsAndReportsProgressAndResults) {
  auto& bridge = start_with({"demo", "broken", "other"});
  // The extension itself offers just zhihu; demo and broken are accepted because they are enabled
  // plugins. other is enabled too but not requested, so it must not be hashed.
  auto peer = paired_peer({}, {"zhihu"});
  // Set before the job is sent, because sync_article blocks until the result arrives and this
  // thread could not answer in the meantime.
  peer->set_responder(answer_job);
  PublishJob r = request_for({"demo", "zhihu", "broken", "demo", "broken"});
  r.draft_only = false;
  r.action = "publish";
  r.page_debug = true;
  r.platform_publish_configs = base::json::Value::parse(R"({"demo":{"column":3}})");
  auto results = bridge->sync_article(std::move(r));
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 5u);
  EXPECT_EQ((*results)[1].platform, "zhihu");
  EXPECT_EQ((*results)[1].draft_only, true);

  auto sent = peer->wait_for("sync.start");
  ASSERT_TRUE(sent);
  const Json& m = sent->json;
  std::string job = m["jobId"].get<std::string>();
  // The job id has the text form of a version 4 UUID: 36 characters, with the version digit at
  // index 14, after 8 digits, a hyphen, 4 digits and another hyphen.
  EXPECT_EQ(job.size(), 36u);
  EXPECT_EQ(job[14], '4');
  EXPECT_EQ(m["article"]["title"], "Title");
  EXPECT_EQ(m["article"]["html"], "<h1>Body</h1>");
  // Order and repeats reach the extension unchanged, and broken stays in the list although its
  // digest failed.
  EXPECT_EQ(m["platformIds"], Json::parse(R"(["demo","zhihu","broken","demo","broken"])"));
  EXPECT_EQ(m["draftOnly"], false);
  EXPECT_EQ(m["action"], "publish");
  EXPECT_EQ(m["pageDebug"], true);
  EXPECT_EQ(m["platformPublishConfigs"], Json::parse(R"({"demo":{"column":3}})"));
  EXPECT_FALSE(m.contains("platformArticles"));
  // Only the requested enabled plugins, each hashed once; a failed digest is left out.
  EXPECT_EQ(m["pluginScripts"], Json::parse(R"({"demo":"sha-of-demo"})"));
  EXPECT_EQ(plugins_->hashed, (std::vector<std::string>{"demo", "broken"}));
  EXPECT_TRUE(
      logged("plugin sha256 compute failed for broken: IO error: No such file or directory (os error 2); skipping"));
  // Two independent listings: the support check and the digests.
  EXPECT_EQ(plugins_->listed.load(), 2);

  EXPECT_TRUE(eventually([&] { return events("sync:progress").size() == 1; }));
  // The relayed event renames fields: platformId becomes platform and phase becomes stage, both
  // nested under progress beside the job id.
  EXPECT_EQ(events("sync:progress")[0],
            R"({"jobId":")" + job + R"(","progress":{"platform":"x","stage":"start","message":"go"}})");
  auto ack = peer->wait_for("bridge.ack");
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->text, R"({"type":"bridge.ack","refType":"sync.result","refId":")" + job + R"("})");
}

TEST_F(PublishTest, AnEmptyPlatformListPassesAndSendsNoDigests) {
  auto& bridge = start_with({"demo"});
  auto peer = paired_peer();
  peer->set_responder(answer_job);
  auto results = bridge->sync_article(request_for({}));
  ASSERT_TRUE(results) << results.error();
  EXPECT_TRUE(results->empty());
  auto sent = peer->wait_for("sync.start");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->json["platformIds"], Json::array());
  // demo is enabled but not requested, so no digest is computed and the key is left out instead of
  // being sent as an empty object.
  EXPECT_FALSE(sent->json.contains("pluginScripts"));
  EXPECT_TRUE(plugins_->hashed.empty());
}

TEST_F(PublishTest, UnsupportedPlatformsAreRefusedBeforeAnythingIsSent) {
  auto& bridge = start_with({"demo"});
  auto peer = paired_peer({}, {"juejin"});
  peer->set_responder(answer_job);
  // demo passes as an enabled plugin. The error lists the rest in request order with repeats, and
  // Juejin is among them because the comparison with the capability juejin is case-sensitive.
  EXPECT_EQ(error_of(bridge->sync_article(request_for({"zhihu", "demo", "zhihu", "Juejin"}))),
            "platform-not-capable: zhihu,zhihu,Juejin");
  // A capability that is no plugin passes and gets no digest. Its job is the only one
  // sent: the refused one would have come before it.
  auto results = bridge->sync_article(request_for({"juejin"}));
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ(peer->count("sync.start"), 1u);
  auto sent = peer->wait_for("sync.start");
  ASSERT_TRUE(sent);
  EXPECT_FALSE(sent->json.contains("pluginScripts"));
}

TEST_F(PublishTest, WithoutInstalledPluginsOnlyCapabilitiesCount) {
  auto& bridge = start();  // no plugin source at all
  auto peer = paired_peer({}, {"zhihu"});
  peer->set_responder(answer_job);
  EXPECT_EQ(error_of(bridge->sync_article(request_for({"demo"}))), "platform-not-capable: demo");
  ASSERT_TRUE(bridge->sync_article(request_for({"zhihu"})));
}

TEST_F(PublishTest, TheResultTimeLimitAndALateResult) {
  auto options = patient_options();
  options.timings.sync = kShortLimit;
  auto& bridge = start_with({}, std::move(options));
  // This peer gets no responder, so the job is sent but no result comes back before the short
  // limit.
  auto peer = paired_peer({}, {"zhihu"});
  EXPECT_EQ(error_of(bridge->sync_article(request_for({"zhihu"}))), "sync timeout");
  auto sent = peer->wait_for("sync.start");
  ASSERT_TRUE(sent);
  // The late result finds no waiter; it is still acknowledged and the session goes on.
  peer->send_text(R"({"type":"sync.result","jobId":")" + sent->json["jobId"].get<std::string>() + R"(","results":[]})");
  ASSERT_TRUE(peer->wait_for("bridge.ack"));
  // The timed-out job is no longer current, so cancelling now must send nothing. Waiting for the
  // acknowledgement first makes sure the late result has been handled by then.
  bridge->cancel_sync_job();
  EXPECT_EQ(count_sent(bridge, *peer, "sync.cancel"), 0u);
  EXPECT_TRUE(bridge->status().connected);
}

TEST_F(PublishTest, ASessionThatEndsDuringTheWaitFailsTheJob) {
  auto& bridge = start_with({});
  auto peer = paired_peer({}, {"zhihu"});
  // sync_article blocks, so it runs on its own thread while this one plays the extension. If an
  // assertion returns early, the future's destructor waits for that thread before peer is
  // destroyed.
  auto job = std::async(std::launch::async, [&] { return bridge->sync_article(request_for({"zhihu"})); });
  // Dropping the peer any earlier could end the job in the wait for readiness, which gives the
  // same error text; once sync.start has arrived, the job is waiting for its result.
  ASSERT_TRUE(peer->wait_for("sync.start"));
  peer->drop();
  EXPECT_EQ(error_of(job.get()), "extension-not-connected");
}

TEST_F(PublishTest, AnExtensionThatPairsDuringTheWaitGetsTheJob) {
  auto& bridge = start();
  auto job = std::async(std::launch::async, [&] { return bridge->sync_article(request_for({"zhihu"})); });
  // The reconnect request shows that the job has found no extension and is waiting. Pairing before
  // this point could let the job start with a ready session and skip the case under test.
  ASSERT_TRUE(eventually([&] { return bridge->status().reconnect_requested; }));
  auto peer = paired_peer({}, {"zhihu"});
  auto sent = peer->wait_for("sync.start");
  ASSERT_TRUE(sent);
  // Answered by hand, as the job id is known only after sync.start has arrived.
  peer->send_text(R"({"type":"sync.result","jobId":")" + sent->json["jobId"].get<std::string>() +
                  R"(","results":[{"platform":"zhihu","success":true}]})");
  auto results = job.get();
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ(results->size(), 1u);
}

}  // namespace
}  // namespace postwren::bridge
