// The publish command over a real AppState: the extension part through the test
// extension, the CMS accounts on loopback blogs, the merged results, and the history
// line and audit event of each run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "base/json/text_writer.hpp"
#include "commands/publish.hpp"
#include "commands/publish_fixture.hpp"
#include "infra/audit.hpp"
#include "infra/crypto.hpp"
#include "infra/publish_history.hpp"
#include "raw_client.hpp"

namespace postwren::commands::publish {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using test_peers::BlogPeer;
using test_peers::Route;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Answers "sync.start" with a progress report per platform and a published post each.
std::vector<std::string> answer_job(const test_peers::Json& m) {
  // No frames for any other message, so the responder can stay set for a whole session.
  if (m["type"] != "sync.start") return {};
  const std::string job = m["jobId"];
  std::vector<std::string> frames;
  Json results = Json::array();
  for (const auto& id : m["platformIds"]) {
    const std::string p = id;
    frames.push_back(Json{{"type", "sync.progress"},
                          {"jobId", job},
                          {"platformId", p},
                          {"phase", "publish"},
                          {"message", "publishing " + p}}
                         .dump());
    results.push_back({{"platform", p},
                       {"success", true},
                       {"postId", p + "-1"},
                       {"postUrl", "https://" + p + "/1"},
                       {"draftOnly", m["draftOnly"]}});
  }
  // The result goes last, after the progress of all platforms, as it closes the job.
  frames.push_back(Json{{"type", "sync.result"}, {"jobId", job}, {"results", results}}.dump());
  return frames;
}

// Wraps the publish command for the tests: `publish` runs it with one shared article, `text` turns
// its outcome into a comparable string, and `history`, `audit` and `progress_events` read the
// traces a run leaves.
class PublishCommands : public test_support::PublishFixture {
 protected:
  explicit PublishCommands(::postwren::bridge::manager::BridgeTimings timings = test_support::publish_bridge_timings())
      : PublishFixture(timings) {
    EXPECT_TRUE(f.app().create_window(platform::shell::WindowConfig{}));
  }

  // The test CA lets the client accept the TLS blogs. The stall limit is also what the
  // stalled-blog test has to wait out, so raising it makes that test slower.
  static postwren::publish::cms::ClientOptions cms_options() {
    postwren::publish::cms::ClientOptions o;
    o.extra_ca_file = test_ca().ca_file();
    o.connect_timeout = 5s;
    // Long enough that a loaded machine's slow TLS handshake is not taken for a stall.
    o.stall_timeout = 2s;
    return o;
  }

  // Without options the run saves drafts on the blogs; tests that want a published post pass
  // `publish_mode()` or set the action. The cancel tests call this from a second thread, as it
  // returns only when the run is over.
  std::expected<std::vector<SyncResult>, std::string> publish(std::vector<std::string> ids,
                                                              std::optional<SyncOptions> options = std::nullopt) {
    return sync_article(f.state(), article_, std::move(ids), std::move(options), cms_options());
  }

  // One string for both outcomes, so a single comparison covers them: a failed command reads like
  // `ERR sync timeout`, a run without platforms like `[]`.
  static std::string text(const std::expected<std::vector<SyncResult>, std::string>& r) {
    if (!r) return "ERR " + r.error();
    Json out = Json::array();
    for (const auto& result : *r) out.push_back(to_value(result));
    return out.dump();
  }

  // Newest run first, so index 0 is the latest. A list that cannot be read fails the test and
  // comes back empty.
  std::vector<infra::publish_history::SyncHistoryRecord> history() {
    auto records = infra::publish_history::list(f.data_dir(), 10);
    EXPECT_TRUE(records) << records.error().message();
    return records.value_or(std::vector<infra::publish_history::SyncHistoryRecord>{});
  }
  // Newest event first, like the history. It needs a healthy database lock, so the test that
  // poisons the lock looks at the log instead. The guard ends on return and does not block the
  // next command.
  std::vector<infra::audit::AuditEvent> audit() {
    auto db = f.state().db.lock();
    auto events = infra::audit::list(**db, 10, 0);
    EXPECT_TRUE(events);
    return events.value_or(std::vector<infra::audit::AuditEvent>{});
  }
  // Payloads in the order of delivery. The list is built afresh on each call, so it can be polled.
  std::vector<std::string> progress_events() {
    std::vector<std::string> out;
    for (const auto& e : f.backend().delivered_events()) {
      if (e.event == "sync:progress") out.push_back(e.payload_json);
    }
    return out;
  }

  static SyncOptions publish_mode() {
    SyncOptions o;
    o.publish_mode = "publish";
    return o;
  }

  // The title is what the history and the audit event name the run by. It is const because the
  // cancel tests read it from the publishing thread.
  const ArticleInput article_{"Hello",
                              "# Hello",
                              std::string("<h1>Hello</h1>"),
                              std::nullopt,
                              std::vector<std::string>{"t1"},
                              std::string("News"),
                              std::nullopt};
};

TEST_F(PublishCommands, OneRunPublishesToTheExtensionAndTheBlogs) {
  auto& plain = blog({}, false);
  auto& secure = blog();
  save_account("a", plain.endpoint());
  save_account("b", secure.endpoint());
  // A disabled account on the same blog as `b`: if it were published all the same, that blog would
  // count two calls.
  save_account("off", secure.endpoint(), false);
  auto peer = paired({"zhihu", "juejin"});
  peer->set_responder(answer_job);

  // Mixes the two kinds on purpose. The results come back with the extension's platforms first and
  // then the CMS ids in the order given: zhihu, juejin, a, cms:missing, b, cms:off.
  const std::vector<std::string> ids = {"cms:a", "zhihu", "cms:missing", "juejin", "cms:b", "cms:off"};
  auto results = publish(ids, publish_mode());
  // Cuts the 11 characters of `/xmlrpc.php` off the endpoint, which leaves the base that the post
  // URLs start with.
  const std::string plain_base = plain.endpoint().substr(0, plain.endpoint().size() - 11);
  const std::string secure_base = secure.endpoint().substr(0, secure.endpoint().size() - 11);
  // An account that was tried appears under its bare id, `a`. One refused before any request keeps
  // the id as it was asked for, `cms:missing`.
  EXPECT_EQ(text(results),
            R"([{"platform":"zhihu","success":true,"postId":"zhihu-1","postUrl":"https://zhihu/1","draftOnly":false,)"
            R"("error":null,"message":null},)"
            R"({"platform":"juejin","success":true,"postId":"juejin-1","postUrl":"https://juejin/1","draftOnly":false,)"
            R"("error":null,"message":null},)"
            R"({"platform":"a","success":true,"postId":"101","postUrl":")" +
                plain_base +
                R"(/?p=101","draftOnly":false,"error":null,"message":"已发布"},)"
                R"({"platform":"cms:missing","success":false,"postId":null,"postUrl":null,"draftOnly":false,)"
                R"("error":"CMS 账户不存在","message":null},)"
                R"({"platform":"b","success":true,"postId":"101","postUrl":")" +
                secure_base +
                R"(/?p=101","draftOnly":false,"error":null,"message":"已发布"},)"
                R"({"platform":"cms:off","success":false,"postId":null,"postUrl":null,"draftOnly":false,)"
                R"("error":"CMS 账户已禁用","message":null}])");

  // The extension got its platforms only; each blog got one post.
  auto start = peer->wait_for("sync.start");
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["platformIds"], test_peers::Json::parse(R"(["zhihu","juejin"])"));
  EXPECT_EQ((*start)["draftOnly"], false);
  EXPECT_EQ((*start)["pageDebug"], false);
  EXPECT_EQ((*start)["article"]["html"], "<h1>Hello</h1>");
  EXPECT_EQ(plain.calls().size(), 1u);
  ASSERT_EQ(secure.calls().size(), 1u);
  // `params[3]` is the post itself in the blog call; its status shows that the publish mode
  // reached the blog as well as the extension.
  EXPECT_EQ(secure.calls()[0]["params"][3]["post_status"], "publish");

  const std::string job = (*start)["jobId"];
  // The events are polled for, as they need not have been delivered when the command returns. Two
  // are expected, one for each extension platform.
  ASSERT_TRUE(test_support::eventually([&] { return progress_events().size() == 2; }));
  EXPECT_EQ(
      progress_events()[0],
      R"({"jobId":")" + job + R"(","progress":{"platform":"zhihu","stage":"publish","message":"publishing zhihu"}})");

  auto records = history();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].article_title, "Hello");
  // The history keeps the ids in the order asked for but the results in merged order, so
  // `results[2]` below is account `a` and not `cms:missing`.
  EXPECT_EQ(records[0].platforms, ids);
  EXPECT_EQ(records[0].results.size(), 6u);
  EXPECT_EQ(records[0].results[2].post_id, "101");
  EXPECT_EQ(records[0].overall_status, "partial");
  EXPECT_LE(records[0].started_at, *records[0].finished_at);
  auto events = audit();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, "sync");
  EXPECT_EQ(events[0].resource_type, "article");
  EXPECT_EQ(events[0].resource_id, "Hello");
  EXPECT_EQ(events[0].status, "partial");
  // zhihu, juejin, a and b succeed, the missing and the disabled account do not: 4 of 6, hence
  // `partial`.
  EXPECT_EQ(events[0].details,
            R"(platforms=["cms:a", "zhihu", "cms:missing", "juejin", "cms:b", "cms:off"], success=4/6)");
  EXPECT_EQ(events[0].client_version, "1.0.0");
}

TEST_F(PublishCommands, EachBlogFailureIsThatPlatformsResult) {
  auto& good = blog({}, false);
  // The accounts are saved with the fixture's default password, so a blog that expects another one
  // answers with a fault.
  auto& locked = blog({.password = "other"}, false);
  auto& stalled = serve({{"/xmlrpc.php", Route{.stall = Route::Stall::BeforeHead}}}, false);
  save_account("good", good.endpoint());
  save_account("locked", locked.endpoint());
  save_account("stalled", stalled.url("/xmlrpc.php"));
  // Nothing listens on this port, so connecting fails at once instead of stalling.
  save_account("closed", "http://127.0.0.1:" + std::to_string(test_peers::free_port()) + "/xmlrpc.php");

  // The good blog comes last: its success shows that a fault, a stall and a refused connection
  // before it do not end the run.
  auto results = publish({"cms:locked", "cms:stalled", "cms:closed", "cms:good"});
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 4u);
  EXPECT_EQ((*results)[0].platform, "locked");
  EXPECT_THAT((*results)[0].error.value_or(""), StartsWith("XML-RPC fault: "));
  EXPECT_THAT((*results)[0].error.value_or(""), HasSubstr("Incorrect username or password."));
  EXPECT_EQ((*results)[1].platform, "stalled");
  EXPECT_THAT((*results)[1].error.value_or(""), StartsWith("request failed: transfer stalled"));
  EXPECT_EQ((*results)[2].platform, "closed");
  // Just the prefix is compared, as the rest depends on how the connection failed.
  EXPECT_THAT((*results)[2].error.value_or(""), StartsWith("request failed: "));
  EXPECT_TRUE((*results)[3].success);
  EXPECT_EQ((*results)[3].draft_only, true);
  EXPECT_EQ((*results)[3].message, "已保存为草稿");

  auto records = history();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].overall_status, "partial");
  EXPECT_EQ(records[0].results[1].error, (*results)[1].error);
  ASSERT_EQ(audit().size(), 1u);
  EXPECT_EQ(audit()[0].details, R"(platforms=["cms:locked", "cms:stalled", "cms:closed", "cms:good"], success=1/4)");
}

// The accounts are loaded before the extension job starts. In the other order zhihu would have its
// post by the time the command fails, with no record of it.
TEST_F(PublishCommands, AnUnreadableAccountFileStopsTheRunBeforeAnythingIsPublished) {
  auto peer = paired({"zhihu"});
  peer->set_responder(answer_job);
  break_account_file();
  EXPECT_THAT(text(publish({"zhihu", "cms:a"})), StartsWith("ERR IO error: "));
  EXPECT_EQ(test_support::count_sent(f.state().bridge, *peer, "sync.start"), 0u);
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(audit().empty());

  // Without CMS ids the account file is never read.
  auto results = publish({"zhihu"});
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ(history().size(), 1u);
}

// The extension part runs before the blogs, whatever the order of the ids. Its failure ends the
// command, so blog `a` gets no call in any of these runs, even where `cms:a` is named first.
TEST_F(PublishCommands, AFailedExtensionPartFailsTheCommandAndRecordsNothing) {
  auto& b = blog({}, false);
  save_account("a", b.endpoint());
  // No extension at all: the ready wait ends.
  EXPECT_EQ(text(publish({"cms:a", "zhihu"})), "ERR extension-not-connected");

  auto peer = paired({"zhihu"});
  // One platform the extension did not offer refuses the whole job, including zhihu, which it did
  // offer.
  EXPECT_EQ(text(publish({"zhihu", "weibo"})), "ERR platform-not-capable: weibo");
  // The extension goes away in the middle of the job.
  peer->set_responder([&](const test_peers::Json& m) -> std::vector<std::string> {
    // Dropping the connection from within the responder puts the loss after the job was sent and
    // before any result.
    if (m["type"] == "sync.start") peer->drop();
    return {};
  });
  EXPECT_EQ(text(publish({"zhihu", "cms:a"})), "ERR extension-not-connected");

  EXPECT_TRUE(b.calls().empty());
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(audit().empty());
}

// The publish job's limit short, for an extension that keeps quiet.
class PublishCommandsSyncLimit : public PublishCommands {
 protected:
  PublishCommandsSyncLimit() : PublishCommands(short_sync()) {}
  // Static, as it runs before the base exists. Only the job's limit is short; the time for pairing
  // is unchanged.
  static ::postwren::bridge::manager::BridgeTimings short_sync() {
    auto timings = test_support::publish_bridge_timings();
    timings.sync = test_support::kShortLimit;
    return timings;
  }
};

// No responder is set, so the job goes out and nothing comes back. The connection stays up, which
// is why the error is a timeout and not a missing extension.
TEST_F(PublishCommandsSyncLimit, AnExtensionThatKeepsQuietFailsTheCommandAndRecordsNothing) {
  auto peer = paired({"zhihu"});
  EXPECT_EQ(text(publish({"zhihu"})), "ERR sync timeout");
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(audit().empty());
}

TEST_F(PublishCommands, OnlyAccountsNeedNoExtensionAndNoIdsPublishNothing) {
  auto& b = blog({}, false);
  save_account("a", b.endpoint());
  // Repeated ids are not merged: the account is published twice and the blog numbers the posts 101
  // and 102.
  auto results = publish({"cms:a", "cms:a"});
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[1].post_id, "102");

  // An empty run still leaves a history record and an audit event. With 0 of 0 there is no
  // failure, so it counts as a success.
  EXPECT_EQ(text(publish({})), "[]");
  auto records = history();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].platforms.empty());
  EXPECT_EQ(records[0].overall_status, "success");
  EXPECT_EQ(audit()[0].details, "platforms=[], success=0/0");
  EXPECT_EQ(audit()[0].status, "success");
}

TEST_F(PublishCommands, PerPlatformArticlesAndThePageDebugSetting) {
  auto& b = blog({}, false);
  save_account("abc", b.endpoint());
  auto peer = paired({"zhihu"});
  peer->set_responder(answer_job);
  {
    // The block ends the config guard before `publish` runs, which reads this setting.
    auto config = f.state().config.lock();
    (*config)->bridge.page_debug = true;
  }
  SyncOptions options;
  options.action = "publish";
  // Both keys could mean the same account. The blog takes the article under the prefixed id, `For
  // the blog`; the entry under the bare id is passed on to the extension but not used for the
  // blog.
  options.platform_articles = base::json::Value::parse(
      R"({"cms:abc":{"title":"For the blog","markdown":"Own"},"abc":{"title":"Bare id","markdown":"x"}})");
  ASSERT_TRUE(publish({"zhihu", "cms:abc"}, options));
  auto start = peer->wait_for("sync.start");
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["pageDebug"], true);
  EXPECT_EQ((*start)["action"], "publish");
  EXPECT_EQ((*start)["platformArticles"]["abc"]["title"], "Bare id");
  EXPECT_EQ((*start)["article"]["title"], "Hello");
  ASSERT_EQ(b.calls().size(), 1u);
  EXPECT_EQ(b.calls()[0]["params"][3]["title"], "For the blog");
  // The action alone, without a publish mode, is enough to make this a published post and not a
  // draft.
  EXPECT_EQ(b.calls()[0]["params"][4], true);
  // The history keeps the title the user published.
  EXPECT_EQ(history()[0].article_title, "Hello");

  // A value in the options wins over the setting, which is still true.
  options.page_debug = false;
  ASSERT_TRUE(publish({"zhihu"}, options));
  auto second = peer->wait_for("sync.start");
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["pageDebug"], false);
}

// A cancel with nothing to cancel succeeds, first without an extension and then with one that has
// no job, and sends no frame.
TEST_F(PublishCommands, CancelReachesTheRunningJobOnly) {
  ASSERT_TRUE(cancel_sync(f.state()));
  auto peer = paired({"zhihu"});
  ASSERT_TRUE(cancel_sync(f.state()));
  EXPECT_EQ(test_support::count_sent(f.state().bridge, *peer, "sync.cancel"), 0u);

  auto job = std::async(std::launch::async, [&] { return publish({"zhihu"}); });
  // Seeing the job arrive proves that it is running; a cancel sent earlier could find no job.
  auto start = peer->wait_for("sync.start");
  ASSERT_TRUE(start);
  ASSERT_TRUE(cancel_sync(f.state()));
  auto cancel = peer->wait_for("sync.cancel");
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->text, R"({"type":"sync.cancel","jobId":")" + (*start)["jobId"].get<std::string>() + R"("})");
  // The extension reports the end of the cancelled job itself, and the text in this frame is the
  // error the run returns. With 0 of 1 published the run is `failed` rather than `partial`.
  peer->send_text(Json{{"type", "sync.result"},
                       {"jobId", (*start)["jobId"]},
                       {"results", {{{"platform", "zhihu"}, {"success", false}, {"error", "cancelled"}}}}}
                      .dump());
  auto results = job.get();
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ((*results)[0].error, "cancelled");
  EXPECT_EQ(history()[0].overall_status, "failed");
}

// A stored form is no password: such an account fails with the store's own error and
// its blog never sees the stored form.
TEST_F(PublishCommands, AnAccountWhosePasswordCannotBeRevealedIsNotPublished) {
  auto& b = blog({}, false);
  save_account("good", b.endpoint());
  save_account("lost-item", b.endpoint());
  save_account("bad-cipher", b.endpoint());
  auto stored = f.state().accounts.load();
  ASSERT_TRUE(stored);
  // Saving moved the password to the keychain and left this marker in the file. Deleting the
  // keychain item next leaves the marker pointing at nothing.
  ASSERT_EQ(stored->at("lost-item").password, "__KEYRING__");
  infra::crypto::delete_secret(*f.state().keychain, "lost-item");
  stored->at("bad-cipher").password = "__ENC__AAAA";
  ASSERT_TRUE(f.state().accounts.save(*stored));

  auto results = publish({"cms:lost-item", "cms:bad-cipher", "cms:good"});
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 3u);
  // The `cms:` prefix stays because the account failed before any request, as with a missing
  // account.
  EXPECT_EQ((*results)[0].platform, "cms:lost-item");
  EXPECT_EQ((*results)[0].error,
            "Path resolution failed: keyring read failed: no matching entry found in the keychain");
  EXPECT_EQ((*results)[1].platform, "cms:bad-cipher");
  EXPECT_EQ((*results)[1].error, "Path resolution failed: ciphertext too short");
  EXPECT_FALSE((*results)[1].success);
  EXPECT_TRUE((*results)[2].success);
  // All three accounts share the blog, so one call means that neither marker nor cipher text went
  // out as a password. The call that was made carries the revealed one.
  ASSERT_EQ(b.calls().size(), 1u);
  EXPECT_EQ(b.calls()[0]["params"][2], "s3cret");
  EXPECT_EQ(history()[0].overall_status, "partial");
}

// A cancel ends the blog request the run waits on and the ones it has not sent; the
// results in hand stay, and the next run is not cancelled.
TEST_F(PublishCommands, CancelEndsTheBlogRequestsOfTheRunningJob) {
  auto& quick = blog({}, false);
  auto& slow = blog({.drip = 100ms}, false);
  save_account("quick", quick.endpoint());
  save_account("slow", slow.endpoint());
  // Uses the blog of `quick`, so that blog's call count tells whether this request was sent after
  // the cancel: it stays at 1.
  save_account("later", quick.endpoint());
  auto job = std::async(std::launch::async, [&] { return publish({"cms:quick", "cms:slow", "cms:later"}); });
  // Once the slow blog has its call, `quick` is done and `later` has not begun, so the cancel
  // meets one account in each state.
  ASSERT_TRUE(test_support::eventually([&] { return slow.calls().size() == 1; }));
  ASSERT_TRUE(cancel_sync(f.state()));
  auto results = job.get();
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 3u);
  EXPECT_TRUE((*results)[0].success);
  EXPECT_EQ((*results)[1].platform, "slow");
  // Whether the head was in yet decides the stage the cancel met.
  EXPECT_THAT((*results)[1].error.value_or(""),
              ::testing::AnyOf("request failed: cancelled", "read response failed: cancelled"));
  EXPECT_EQ((*results)[2].platform, "later");
  EXPECT_EQ((*results)[2].error, "request failed: cancelled");
  EXPECT_EQ(quick.calls().size(), 1u);
  EXPECT_EQ(history()[0].results[1].error, (*results)[1].error);

  // The cancel belongs to the run it ended; if it outlasted that run, this one would fail without
  // sending anything.
  auto next = publish({"cms:later"});
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE((*next)[0].success);
}

TEST_F(PublishCommands, ALostDatabaseLockKeepsTheResults) {
  auto& b = blog({}, false);
  save_account("a", b.endpoint());
  // The exception leaves while the guard is alive, which poisons the database lock for all later
  // users.
  try {
    auto guard = f.state().db.lock();
    throw std::runtime_error("fault inside");
  } catch (const std::runtime_error&) {
  }
  auto results = publish({"cms:a"});
  ASSERT_TRUE(results) << results.error();
  EXPECT_TRUE((*results)[0].success);
  // The history lives in the data folder and not behind the database lock, so it is still written.
  // The lost audit event shows up in the log, not in the reply.
  EXPECT_EQ(history().size(), 1u);
  EXPECT_TRUE(f.logs().has(base::log::Level::Error, "postwren_lib::commands::publish",
                           "failed to record audit event sync: poisoned lock: another task failed inside"));
}

}  // namespace
}  // namespace postwren::commands::publish
