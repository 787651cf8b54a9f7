// The platform commands over a real AppState: the platform list from plugin folders
// and accounts.json, the plugins' publish defaults and AI scenes, and login checks
// answered from the account store or by the test extension.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/json/form.hpp"
#include "commands/platforms.hpp"
#include "commands/publish_fixture.hpp"

namespace postwren::commands::platforms {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using postwren::plugin::test::package_json;
using postwren::plugin::test::write_file;
using postwren::plugin::test::write_plugin;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Gives success and failure one textual form, so a test can compare the outcome, the values and
// the key order in a single string.
template <class T>
std::string text(const Outcome<T>& r) {
  return r ? base::json::json_of(*r).dump() : "ERR " + r.error();
}

// Adds short calls for the four commands to the publishing fixture, along with helpers that shape
// the plugin folder and the registry. The commands run on the same state that the helpers change,
// so a test can alter a file or a flag between two calls and see the effect.
class PlatformCommands : public test_support::PublishFixture {
 protected:
  Outcome<std::vector<postwren::publish::PlatformMeta>> list() { return list_platforms(f.state()); }
  Outcome<base::json::Value> defaults(const std::string& id) { return platform_publish_defaults(f.state(), id); }
  Outcome<base::json::Value> scenes(const std::string& id) { return platform_ai_scenes(f.state(), id); }
  Outcome<postwren::publish::AuthResult> auth(const std::string& id) { return check_platform_auth(f.state(), id); }

  void set_enabled(const std::string& id, bool enabled) {
    // The guard ends with this function. A command called while it was still held would find the
    // registry locked.
    auto registry = f.state().plugin_registry->lock();
    ASSERT_TRUE((*registry)->set_enabled(id, enabled));
  }

  // A plugin whose manifest names the two documents, holding the given texts.
  void write_documents_plugin(const std::string& id, const std::string& defaults_text, const std::string& scenes_text) {
    // Paths in the manifest are relative to the plugin's folder, and one of them lies in a
    // subfolder. Calling this again with the same id replaces the texts.
    auto package = package_json(id);
    package["postwren"]["publishDefaults"] = "config/defaults.json";
    package["postwren"]["aiScenes"] = "scenes.json";
    const auto dir = plugins_dir() / id;
    write_file(dir / "config" / "defaults.json", defaults_text);
    write_file(dir / "scenes.json", scenes_text);
    write_plugin(plugins_dir(), id, package);
  }

  // Leaves the registry lock poisoned by letting an exception unwind through a live guard. The
  // exception is swallowed here, so only the mark on the lock remains for the next user.
  void poison_registry() {
    try {
      auto guard = f.state().plugin_registry->lock();
      throw std::runtime_error("fault inside");
    } catch (const std::runtime_error&) {
    }
  }

  bool logged(std::string_view message) {
    return f.logs().has(base::log::Level::Info, "postwren_lib::commands::platform", message);
  }
};

TEST_F(PlatformCommands, ListsEnabledPluginsThenEnabledAccounts) {
  // Six candidates are set up: this plugin with an icon and homepage, a plain one, a disabled one,
  // one with a broken manifest, and two accounts, one of them disabled. Three are listed, and the
  // broken manifest does not fail the command.
  auto demo = package_json("demo");
  demo["postwren"]["icon"] = "https://demo.example/icon.png";
  demo["postwren"]["homepage"] = "https://demo.example";
  write_plugin(plugins_dir(), "demo", demo);
  write_plugin(plugins_dir(), "plain");
  write_plugin(plugins_dir(), "off");
  set_enabled("off", false);
  write_file(plugins_dir() / "broken" / "package.json", "{");
  save_account("b1", "https://b1.example/xmlrpc.php");
  save_account("b2", "https://b2.example/xmlrpc.php", false);

  auto listed = list();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  // Plugins keep the listing's order, so only their place before the accounts is fixed.
  std::vector<std::string> plugin_entries = {base::json::json_of((*listed)[0]).dump(),
                                             base::json::json_of((*listed)[1]).dump()};
  // Each text starts with the id, so sorting puts demo before plain whatever order the folders
  // were read in.
  std::sort(plugin_entries.begin(), plugin_entries.end());
  EXPECT_EQ(
      plugin_entries[0],
      R"({"id":"demo","name":"Platform demo","icon":"https://demo.example/icon.png","homepage":"https://demo.example",)"
      R"("capabilities":["article","draft"],"source":"plugin"})");
  EXPECT_EQ(plugin_entries[1],
            R"({"id":"plain","name":"Platform plain","icon":"","homepage":"","capabilities":["article","draft"],)"
            R"("source":"plugin"})");
  // The account's id gains the prefix cms: and its endpoint address serves as the homepage. Login
  // checks expect the id in this prefixed form.
  EXPECT_EQ(base::json::json_of((*listed)[2]).dump(),
            R"({"id":"cms:b1","name":"Blog b1","icon":"","homepage":"https://b1.example/xmlrpc.php",)"
            R"("capabilities":["cms","metaWeblog"],"source":"cms"})");
  EXPECT_TRUE(logged("command list_platforms called"));
  EXPECT_TRUE(logged("command list_platforms returning 3 total platforms"));
}

TEST_F(PlatformCommands, AnUnreadableAccountFileLeavesOnlyThePlugins) {
  // Neither plugins nor accounts exist yet, which gives an empty list and not an error.
  EXPECT_EQ(text(list()), "[]");
  EXPECT_TRUE(logged("command list_platforms returning 0 total platforms"));
  write_plugin(plugins_dir(), "demo");
  break_account_file();
  auto listed = list();
  // A failed read of the accounts is not passed on to the caller, so one damaged file does not
  // hide the plugins.
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, "demo");
}

TEST_F(PlatformCommands, APoisonedRegistryFailsEveryPluginCommand) {
  poison_registry();
  // Unlike a broken account file, a poisoned registry is an error for the whole list.
  EXPECT_EQ(text(list()), "ERR poisoned lock: another task failed inside");
  EXPECT_EQ(text(defaults("demo")), "ERR poisoned lock: another task failed inside");
}

TEST_F(PlatformCommands, DocumentsArePassedOnAsWritten) {
  // The stray whitespace disappears, but zeta stays before alpha: the text is parsed and written
  // again with its key order kept.
  write_documents_plugin("demo", "\n {\"zeta\": 1, \"alpha\": [true, null, 2.5]} \n", "[\"a\", {\"b\": \"c\"}]");
  EXPECT_EQ(text(defaults("demo")), R"({"zeta":1,"alpha":[true,null,2.5]})");
  EXPECT_EQ(text(scenes("demo")), R"(["a",{"b":"c"}])");

  // A document may be any JSON value, so null and a bare string are passed on too.
  write_documents_plugin("other", "null", "\"just text\"");
  EXPECT_EQ(text(defaults("other")), "null");
  EXPECT_EQ(text(scenes("other")), R"("just text")");

  // No such plugin, a plugin without the documents, an account id: null.
  write_plugin(plugins_dir(), "bare");
  // Ids are compared exactly, so "Demo" does not find the plugin demo, whose documents exist at
  // this point.
  for (const char* id : {"nope", "bare", "cms:1", "Demo"}) EXPECT_EQ(text(defaults(id)), "null") << id;

  // Disabling hides the documents without touching the files, and enabling brings them back.
  set_enabled("demo", false);
  EXPECT_EQ(text(scenes("demo")), "null");
  set_enabled("demo", true);
  EXPECT_EQ(text(scenes("demo")), R"(["a",{"b":"c"}])");

  // Read afresh at every call.
  write_file(plugins_dir() / "demo" / "scenes.json", "[1]");
  EXPECT_EQ(text(scenes("demo")), "[1]");
}

TEST_F(PlatformCommands, DocumentsThatAreNoJsonValue) {
  struct Case {
    const char* content;
    const char* error;
  } cases[] = {
      {"{\"a\":1,}", "ERR trailing comma at line 1 column 8"},
      {"{} x", "ERR trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "ERR expected value at line 1 column 1"},
      {"{\"a\":\"\xFF\"}", "ERR invalid utf-8 sequence of 1 bytes from index 6"},
  };
  // Columns count from 1: in {"a":1,} the closing brace after the comma is the 8th character. The
  // UTF-8 index counts from 0, so the bad byte after {"a":" is number 6. A byte order mark is not
  // skipped, so it fails at column 1.
  for (const auto& c : cases) {
    // The same plugin is rewritten for each case, which works because documents are read at every
    // call.
    write_documents_plugin("demo", c.content, "[]");
    EXPECT_EQ(text(defaults("demo")), c.error) << c.content;
  }
  // An empty path names the plugin folder itself, which is no file.
  auto package = package_json("folder");
  package["postwren"]["aiScenes"] = "";
  write_plugin(plugins_dir(), "folder", package);
  EXPECT_THAT(text(scenes("folder")), StartsWith("ERR Plugin error: "));
}

TEST_F(PlatformCommands, DocumentsComeFromTheFolderNamedAfterTheId) {
  // A copy left beside the plugin under another folder name declares the same id.
  write_documents_plugin("demo", R"({"from":"demo"})", "[]");
  // The copy has the id demo and its own defaults file. Only the folder name tells the two apart,
  // and the text in each file shows which one was read.
  auto package = package_json("demo");
  package["postwren"]["publishDefaults"] = "config/defaults.json";
  write_file(plugins_dir() / "demo-copy" / "config" / "defaults.json", R"({"from":"copy"})");
  write_plugin(plugins_dir(), "demo-copy", package);
  EXPECT_EQ(text(defaults("demo")), R"({"from":"demo"})");
}

TEST_F(PlatformCommands, LoginChecksOfAccounts) {
  // For an account, the answer comes from the stored record alone: isAuthenticated follows the
  // enabled flag, and an empty username stays an empty string, not null.
  save_account("on", "https://b.example/xmlrpc.php", true, "");
  save_account("off", "https://b.example/xmlrpc.php", false, "writer");
  EXPECT_EQ(text(auth("cms:on")), R"({"isAuthenticated":true,"username":"","userId":null,"avatar":null,"error":null})");
  EXPECT_EQ(text(auth("cms:off")),
            R"({"isAuthenticated":false,"username":"writer","userId":null,"avatar":null,"error":null})");
  // A bare prefix with nothing after it is treated like an unknown account. Both are a successful
  // answer with an error text inside, not a failed command.
  for (const char* id : {"cms:", "cms:nope"}) {
    EXPECT_EQ(text(auth(id)),
              R"({"isAuthenticated":false,"username":null,"userId":null,"avatar":null,"error":"CMS 账户不存在"})")
        << id;
  }
  break_account_file();
  // Here the unreadable file does fail the command, while the platform list ignores it.
  EXPECT_THAT(text(auth("cms:on")), StartsWith("ERR IO error: "));
}

TEST_F(PlatformCommands, LoginChecksThroughTheExtension) {
  // Ids that only look like accounts go to the extension, which is not there yet.
  EXPECT_EQ(text(auth("CMS:on")), "ERR extension-not-connected");
  EXPECT_EQ(text(auth("zhihu")), "ERR extension-not-connected");

  // The extension announces these three platforms. weibo is left out on purpose for the last
  // check.
  auto peer = paired({"zhihu", "juejin", "xcms:1"});
  // Two results name zhihu and contradict each other. The first one is used.
  std::string answer = R"([{"platformId":"zhihu","isAuthenticated":true,"username":"w","userId":"9","avatar":"a"},)"
                       R"({"platformId":"zhihu","isAuthenticated":false}])";
  // The answer text is captured by reference, so assigning a new one later in the test changes
  // what the extension replies.
  peer->set_responder([&](const test_peers::Json& m) -> std::vector<std::string> {
    if (m["type"] != "auth.check") return {};
    return {R"({"type":"auth.result","requestId":")" + m["requestId"].get<std::string>() + R"(","results":)" + answer +
            "}"};
  });
  EXPECT_EQ(text(auth("zhihu")), R"({"isAuthenticated":true,"username":"w","userId":"9","avatar":"a","error":null})");
  auto check = peer->wait_for("auth.check");
  ASSERT_TRUE(check);
  // The extension is asked only about the platform in question, not about all those it announced.
  EXPECT_EQ((*check)["platformIds"], test_peers::Json::parse(R"(["zhihu"])"));

  // The reply still speaks only of zhihu, so there is no result for this id. A result for another
  // platform is never used in its place.
  EXPECT_EQ(text(auth("juejin")), "ERR no auth result for juejin");
  EXPECT_EQ(text(auth("xcms:1")), "ERR no auth result for xcms:1");
  answer = R"([{"platformId":"juejin","isAuthenticated":false,"error":"请先登录"}])";
  EXPECT_EQ(text(auth("juejin")),
            R"({"isAuthenticated":false,"username":null,"userId":null,"avatar":null,"error":"请先登录"})");
  // Refused because the extension did not announce this platform when it paired.
  EXPECT_EQ(text(auth("weibo")), "ERR platform-not-capable: weibo");
}

}  // namespace
}  // namespace postwren::commands::platforms
