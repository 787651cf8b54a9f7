// Publishing through `postwren --headless`: the platform list, login checks and
// publish runs over the JSON-lines channel, with the test extension paired to the
// program's bridge and two loopback blogs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/running_program.hpp"
#include "blog_peer.hpp"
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
using ::testing::StartsWith;

class PublishChannel : public test_support::RunningProgramTest {
 protected:
  void SetUp() override {
    RunningProgramTest::SetUp();
    plugin::test::write_plugin(data_dir() / "plugins", "demo");
    for (auto* dir : {&blog_dir1_, &blog_dir2_}) {
      auto blog = BlogPeer::start(dir->path(), {}, nullptr);
      ASSERT_TRUE(blog) << blog.error();
      blogs_.push_back(std::move(*blog));
    }
    start();
  }

  // The reply to one call and the "sync:progress" events that came before it.
  std::pair<Json, std::vector<Json>> reply_with_progress(const std::string& cmd, const Json& args) {
    const int id = ++id_;
    process_->send_line(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    std::vector<Json> progress;
    while (auto line = process_->read_line()) {
      Json message = Json::parse(*line);
      if (message.contains("event")) {
        if (message["event"] == "sync:progress") progress.push_back(message["payload"]);
      } else if (message["id"] == id) {
        return {message, progress};
      }
    }
    ADD_FAILURE() << cmd << " got no reply\n" << process_->stderr_text();
    return {};
  }

  void save_account(const std::string& id, const BlogPeer& blog, const std::string& password = "s3cret") {
    Json account = {{"id", id},
                    {"name", "Blog " + id},
                    {"type", "wordpress"},
                    {"endpoint", blog.endpoint()},
                    {"username", "writer"},
                    {"password", password},
                    {"blogId", nullptr},
                    {"enabled", true}};
    Json saved = reply("save_account", {{"account", account}});
    EXPECT_EQ(saved, Json({{"id", id_}, {"ok", nullptr}}));
  }

  std::unique_ptr<ExtensionPeer> paired_extension() {
    auto peer = ExtensionPeer::connect(port_);
    EXPECT_TRUE(peer) << peer.error();
    auto hello = (*peer)->pair(build::kDefaultPairingToken, {"zhihu"});
    EXPECT_TRUE(hello && (*hello)["type"] == "hello.ok");
    EXPECT_TRUE((*peer)->wait_for("script.deploy"));
    EXPECT_TRUE(eventually([&] { return reply("bridge_status")["ok"]["session"] == "ready"; }, 5s));
    return std::move(*peer);
  }

  static Json article() {
    return {{"title", "Hello"}, {"markdown", "# Hello"}, {"tags", {"a", "b"}}, {"category", "News"}};
  }

  test_support::TempDir blog_dir1_, blog_dir2_;
  std::vector<std::unique_ptr<BlogPeer>> blogs_;
};

// Answers login checks for zhihu and publish jobs with a progress report and a post
// per platform, drafts as the job asks.
std::vector<std::string> extension_answers(const test_peers::Json& m) {
  if (m["type"] == "auth.check") {
    return {Json{{"type", "auth.result"},
                 {"requestId", m["requestId"]},
                 {"results", {{{"platformId", "zhihu"}, {"isAuthenticated", true}, {"username", "zh-user"}}}}}
                .dump()};
  }
  if (m["type"] != "sync.start") return {};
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
  std::sort(accounts.begin(), accounts.end());
  EXPECT_EQ(accounts, (std::vector<std::string>{"cms:locked", "cms:one", "cms:two"}));

  EXPECT_EQ(reply("check_platform_auth", {{"platformId", "cms:one"}})["ok"].dump(),
            R"({"isAuthenticated":true,"username":"writer","userId":null,"avatar":null,"error":null})");
  EXPECT_EQ(reply("check_platform_auth", {{"platformId", "cms:nope"}})["ok"]["error"], "CMS 账户不存在");

  auto peer = paired_extension();
  peer->set_responder(extension_answers);
  EXPECT_EQ(reply("check_platform_auth", {{"platformId", "zhihu"}})["ok"].dump(),
            R"({"isAuthenticated":true,"username":"zh-user","userId":null,"avatar":null,"error":null})");

  // Drafts by default: two extension platforms, two blogs.
  const Json ids = {"demo", "cms:one", "zhihu", "cms:two"};
  auto [drafts, progress] = reply_with_progress("sync_article", {{"article", article()}, {"platformIds", ids}});
  ASSERT_TRUE(drafts.contains("ok")) << drafts.dump();
  const Json& results = drafts["ok"];
  ASSERT_EQ(results.size(), 4u) << results.dump();
  EXPECT_EQ(results[0]["platform"], "demo");
  EXPECT_EQ(results[1]["platform"], "zhihu");
  EXPECT_EQ(results[2].dump(), R"({"platform":"one","success":true,"postId":"101","postUrl":")" +
                                   blogs_[0]->endpoint().substr(0, blogs_[0]->endpoint().size() - 11) +
                                   R"(/?p=101","draftOnly":true,"error":null,"message":"已保存为草稿"})");
  EXPECT_EQ(results[3]["platform"], "two");
  EXPECT_EQ(results[3]["success"], true);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[1]["progress"].dump(), R"({"platform":"zhihu","stage":"fill","message":"filling the editor"})");
  auto start = peer->wait_for("sync.start");
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["platformIds"], test_peers::Json::parse(R"(["demo","zhihu"])"));
  EXPECT_EQ((*start)["pluginScripts"].size(), 1u);
  EXPECT_EQ(progress[0]["jobId"], (*start)["jobId"]);

  // Publish mode: published posts; a wrong password is that blog's failure.
  Json published = reply("sync_article", {{"article", article()},
                                          {"platformIds", {"zhihu", "cms:two", "cms:locked"}},
                                          {"options", {{"publishMode", "publish"}}}})["ok"];
  ASSERT_EQ(published.size(), 3u) << published.dump();
  EXPECT_EQ(published[0]["draftOnly"], false);
  EXPECT_EQ(published[1]["message"], "已发布");
  EXPECT_EQ(published[1]["postId"], "102");
  EXPECT_EQ(blogs_[1]->calls().back()["params"][3]["post_status"], "publish");
  EXPECT_EQ(published[2]["platform"], "locked");
  EXPECT_EQ(published[2]["success"], false);
  EXPECT_THAT(published[2]["error"].get<std::string>(), StartsWith("XML-RPC fault: "));

  Json history = reply("list_history")["ok"];
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["overallStatus"], "partial");
  EXPECT_EQ(history[0]["platforms"], Json({"zhihu", "cms:two", "cms:locked"}));
  EXPECT_EQ(history[1]["overallStatus"], "success");
  Json audit = reply("list_audit_events", {{"query", {{"limit", 10}, {"offset", 0}}}})["ok"];
  std::vector<Json> syncs;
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
  EXPECT_EQ(reply("sync_article", {{"article", article()}, {"platformIds", {"zhihu", "cms:one"}}})["err"],
            "extension-not-connected");
  EXPECT_EQ(reply("list_history")["ok"].size(), 2u);
  Json cancelled = reply("cancel_sync");
  EXPECT_EQ(cancelled, Json({{"id", id_}, {"ok", nullptr}}));
}

TEST_F(PublishChannel, ArgumentsAreCheckedBeforeAnythingRuns) {
  EXPECT_EQ(reply("sync_article",
                  {{"article", article()}, {"platformIds", {"cms:x"}}, {"options", {{"publishMode", nullptr}}}})["err"],
            "invalid args `options` for command `sync_article`: invalid type: null, expected a string");
  EXPECT_EQ(reply("sync_article", {{"article", {{"markdown", "M"}}}, {"platformIds", Json::array()}})["err"],
            "invalid args `article` for command `sync_article`: missing field `title`");
  EXPECT_THAT(reply("sync_article", {{"article", article()}})["err"].get<std::string>(), HasSubstr("platformIds"));
  EXPECT_THAT(reply("platform_publish_defaults")["err"].get<std::string>(), HasSubstr("platformId"));
  EXPECT_EQ(reply("platform_ai_scenes", {{"platformId", "demo"}})["ok"], nullptr);
  EXPECT_EQ(reply("list_history")["ok"], Json::array());
}

}  // namespace
}  // namespace postwren
