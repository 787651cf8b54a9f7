// The reply texts of the commands over a real AppState, byte for byte as the front end
// receives them: through the command table, its argument decoding and the writing of
// each command's result.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/command_table.hpp"
#include "commands/app_state_fixture.hpp"
#include "plugin/plugin_fixture.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::app {
namespace {

using test_support::AppStateFixture;

// "ok <json>" or "err <json>", as the command table answers `command`.
std::string answer(AppStateFixture& f, const std::string& command, shell::Value args) {
  // The table is built on the first call and reused by later ones. What a step changes lives in
  // the fixture's app, which is passed in with each call.
  static const auto handler = make_command_handler(build_command_table());
  // Shared with the callback because a promise cannot be copied, and because an async command may
  // answer after the handler has returned.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto reply = promise->get_future();
  shell::Invocation call{command, std::move(args), nullptr,
                         std::make_shared<shell::ReplySlot>([promise](bool ok, std::string json) {
                           // The prefix puts success or failure into the compared text, so one
                           // string comparison checks both.
                           promise->set_value((ok ? "ok " : "err ") + json);
                         })};
  EXPECT_TRUE(handler(f.app(), call)) << command;
  // Waits for the reply even when the command is asynchronous. The steps of a test therefore run
  // strictly one after another, and each one sees the finished work of the one before.
  return reply.get();
}

// `text` with each mark replaced by its value.
std::string filled(std::string text, const std::vector<std::pair<std::string, std::string>>& fills) {
  // The pairs are applied in order over the whole text, so a mark that appears inside an earlier
  // value would be replaced by its own later pair.
  for (const auto& [mark, value] : fills) {
    // The search goes on behind the inserted value, so a value that contains its own mark is not
    // expanded again. In the `bridge_pairing_info` reply `{port}` occurs twice, and the loop fills
    // both. A mark must not be empty, since an empty one is found at every position and the loop
    // would not end.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

TEST(CommandReplies, EveryShapeAsTheFrontEndReceivesIt) {
  AppStateFixture f(false);
  {
    // The block releases the lock before the first command needs the database. Of the two rows,
    // each nullable column is null in one and filled in the other, so both forms show up in the
    // listing. The later event, e-2, is expected first.
    auto db = f.state().db.lock();
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->connection().execute(
        "INSERT INTO audit_events (id, occurred_at, actor, action, resource_type, resource_id, status, details, "
        "client_version) VALUES "
        "('e-1', '2026-01-02T03:04:05+00:00', 'user', 'update', 'settings', NULL, 'success', NULL, '1.0.0'), "
        "('e-2', '2026-01-03T03:04:05+00:00', 'user', 'create', 'cms_account', 'blog', 'success', 'type=wordpress', "
        "NULL)"));
  }
  // The changed version shows up in the `plugin_list` reply, and the homepage both there and in
  // `list_platforms`.
  auto demo = plugin::test::package_json("demo");
  demo["version"] = "1.2.0";
  demo["postwren"]["homepage"] = "https://demo.example";
  // Goes into the folder that `{plugins}` stands for in the expected replies, so it must be there
  // before the steps that list plugins and platforms.
  plugin::test::write_plugin(f.data_dir() / "plugins", "demo", demo);

  using V = shell::Value;
  // Carries no `blogId`, which `list_accounts` then returns as null. Once saved, the account also
  // appears among the platforms under the id `cms:blog`, and the authentication check uses that
  // id.
  const V account{
      {"id", "blog"},     {"name", "Blog"},   {"type", "wordpress"}, {"endpoint", "https://b.test/xmlrpc.php"},
      {"username", "me"}, {"password", "pw"}, {"enabled", true}};
  // One command and its whole expected answer. Because the texts are compared and not parsed, a
  // reordered key or a null that is left out fails the step. The second listing skips both rows
  // with offset 2 and expects an empty array, not an error.
  struct Step {
    std::string command;
    V args;
    // Starts with "ok " or "err " as `answer` writes it, and may hold marks that are filled in
    // just before the comparison.
    std::string reply;
  };
  // In order: each step may see what the ones before it changed.
  const Step steps[] = {
      {"list_audit_events", V{{"query", V::object()}},
       R"(ok [{"id":"e-2","occurredAt":"2026-01-03T03:04:05+00:00","actor":"user","action":"create",)"
       R"("resourceType":"cms_account","resourceId":"blog","status":"success","details":"type=wordpress",)"
       R"("clientVersion":null},)"
       R"({"id":"e-1","occurredAt":"2026-01-02T03:04:05+00:00","actor":"user","action":"update",)"
       R"("resourceType":"settings","resourceId":null,"status":"success","details":null,"clientVersion":"1.0.0"}])"},
      {"list_audit_events", V{{"query", V{{"limit", 1}, {"offset", 2}}}}, "ok []"},
      {"count_audit_events", V::object(), "ok 2"},
      {"get_settings", V::object(),
       R"(ok {"workspaceDir":null,"chromePath":null,"chromeUserDataDir":null,"chromeHeadless":false,)"
       R"("browserEngine":"auto","language":"en","syncConcurrency":3,"historyLimit":100,"disabledPlatforms":[],)"
       R"("platformAuthCheckInterval":"1h","platformAuthLastCheckedAt":null,"platformAuthCache":{},)"
       R"("editor":{"viewMode":"split","previewDevice":"desktop","previewTarget":"wechat","syncScroll":true,)"
       R"("themeName":"default","fontFamily":"-apple-system-font,BlinkMacSystemFont, Helvetica Neue, PingFang SC, )"
       R"(Hiragino Sans GB , Microsoft YaHei UI , Microsoft YaHei ,Arial,sans-serif","fontSize":"16px",)"
       R"("primaryColor":"#0F4C81","codeBlockTheme":"github","isMacCodeBlock":false,"isShowLineNumber":false,)"
       R"("citeStatus":true,"countStatus":true,"isUseIndent":false,"isUseJustify":false,"articleListView":"list",)"
       R"("darkMode":false,"customCss":""},)"
       R"("imageBed":{"provider":"default","githubRepo":null,"githubBranch":"master","githubToken":null,)"
       R"("githubUseCdn":false,"aliossRegion":null,"aliossBucket":null,"aliossAccessKeyId":null,)"
       R"("aliossAccessKeySecret":null,"aliossPath":null,"aliossCdnHost":null,"aliossUseSsl":true,)"
       R"("cosSecretId":null,"cosSecretKey":null,"cosBucket":null,"cosRegion":null,"cosPath":null,)"
       R"("cosCdnHost":null,"r2AccountId":null,"r2AccessKey":null,"r2SecretKey":null,"r2Bucket":null,)"
       R"("r2Path":null,"r2Domain":null},)"
       R"("ai":{"provider":"default","endpoint":"https://ai.postwren.example/v1","model":"","apiKey":"",)"
       R"("temperature":1.0,"maxTokens":1024},)"
       R"("workspaceSync":{"provider":"none","githubRepo":null,"githubBranch":"master","githubToken":null,)"
       R"("autoSync":false},)"
       R"("uiTheme":{"theme":"serene","customTokens":null},)"
       R"("bridge":{"port":17880,"token":"{token}","pageDebug":false},"platformPublish":{},"platformAiDrafts":null})"},
      {"save_account", V{{"account", account}}, "ok null"},
      {"list_accounts", V::object(),
       R"(ok [{"id":"blog","name":"Blog","type":"wordpress","endpoint":"https://b.test/xmlrpc.php","username":"me",)"
       R"("password":"pw","blogId":null,"enabled":true}])"},
      {"list_platforms", V::object(),
       R"(ok [{"id":"demo","name":"Platform demo","icon":"","homepage":"https://demo.example",)"
       R"("capabilities":["article","draft"],"source":"plugin"},)"
       R"({"id":"cms:blog","name":"Blog","icon":"","homepage":"https://b.test/xmlrpc.php",)"
       R"("capabilities":["cms","metaWeblog"],"source":"cms"}])"},
      {"check_platform_auth", V{{"platformId", "cms:blog"}},
       R"(ok {"isAuthenticated":true,"username":"me","userId":null,"avatar":null,"error":null})"},
      {"platform_publish_defaults", V{{"platformId", "demo"}}, "ok null"},
      {"plugin_list", V::object(),
       R"(ok [{"id":"demo","name":"Platform demo","version":"1.2.0","icon":null,"homepage":"https://demo.example",)"
       R"("packageName":"postwren-demo-plugin","enabled":true,"autoUpdate":true,)"
       R"("source":{"type":"localDir","path":"{plugins}/demo"},"installedAt":0}])"},
      {"plugin_toggle", V{{"pluginId", "demo"}, {"enabled", false}}, "ok null"},
      {"bridge_status", V::object(),
       R"(ok {"connected":false,"session":"disconnected","port":{port},"extVersion":null,"protocolVersion":null,)"
       R"("capabilities":[],"adapterReady":false,"adapterSha256":null,"listenError":null,"reconnectRequested":false})"},
      {"bridge_pairing_info", V::object(), R"(ok {"port":{port},"token":"{token}","wsUrl":"ws://127.0.0.1:{port}"})"},
      {"chrome_status", V::object(), R"(ok {"connected":false,"pages":[],"profileDir":null,"headless":false})"},
      {"workspace_sync_status", V::object(),
       R"(ok {"enabled":false,"lastSyncAt":null,"lastSyncResult":null,"ahead":0,"behind":0})"},
  };
  // Holds the values that the expected texts cannot spell out, such as the bridge's port and the
  // data folder. The settings reply has its configured port, 17880, written out, while the bridge
  // replies use the port that the bridge itself reports. The path comes last, so no later pair can
  // alter it.
  const std::vector<std::pair<std::string, std::string>> fills = {
      {"{port}", std::to_string(f.state().bridge->status().port)},
      {"{token}", std::string(build::kDefaultPairingToken)},
      {"{plugins}", (f.data_dir() / "plugins").string()}};
  for (const auto& step : steps) {
    // A mismatch is reported with the command's name and the loop goes on, so one run shows every
    // reply that differs. A step that failed to make its change can make later ones differ too, so
    // read the first failure first.
    EXPECT_EQ(answer(f, step.command, step.args), filled(step.reply, fills)) << step.command;
  }
}

}  // namespace
}  // namespace postwren::app
