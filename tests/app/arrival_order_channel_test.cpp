// Requests sent one after another take effect in that order: lines piped into
// `postwren --headless` at once, their replies read by id. Choosing the workspace ran
// after the reads sent behind it, a change of the settings or of an account could be
// overtaken by a read or another change, and so could a read of the recovery copies,
// the pairing or the audit log.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/headless_channel.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using workspace::testing::write_file;

constexpr int kRounds = 20;

class ArrivalOrder : public test_support::HeadlessChannelTest {
 protected:
  void SetUp() override {
    HeadlessChannelTest::SetUp();
    write_settings();
    for (const char* name : {"one", "two"}) write_file(home.path() / name / "a.md", std::string("# In ") + name);
    process_.emplace(env(), program_args(), kProgram);
    ASSERT_TRUE(process_->read_until("backend-ready"));
  }
  void TearDown() override {
    process_->close_input();
    EXPECT_EQ(process_->wait_exit(), 0);
  }

  fs::path folder(const char* name) const { return home.path() / name; }

  // A request to send in a batch.
  struct Request {
    std::string cmd;
    Json args = Json::object();
  };

  // Sends the requests in one write, then gives their replies in the order sent.
  std::vector<Json> pipelined(const std::vector<Request>& requests) {
    std::string lines;
    std::map<int, std::size_t> index_of;
    for (const Request& r : requests) {
      if (!lines.empty()) lines += "\n";
      index_of[++id_] = index_of.size();
      lines += Json{{"id", id_}, {"cmd", r.cmd}, {"args", r.args}}.dump();
    }
    process_->send_line(lines);
    std::vector<Json> replies(requests.size());
    for (std::size_t left = requests.size(); left > 0;) {
      auto line = next_reply(*process_);
      if (!line) {
        ADD_FAILURE() << "no reply to " << left << " of the requests\n" << process_->stderr_text();
        break;
      }
      const Json reply = Json::parse(*line);
      const auto it = index_of.find(reply.value("id", -1));
      if (it == index_of.end()) continue;
      replies[it->second] = reply;
      --left;
    }
    return replies;
  }

  std::optional<test_support::HeadlessProcess> process_;
  int id_ = 0;
};

TEST_F(ArrivalOrder, ReadsSentAfterSetWorkspaceSeeTheNewWorkspace) {
  for (int round = 0; round < kRounds; ++round) {
    const char* name = round % 2 == 0 ? "one" : "two";
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + " in " + name);
    const std::string path = folder(name).string();
    auto replies = pipelined({{"set_workspace", {{"path", path}}},
                              {"read_article", {{"relativePath", "a.md"}}},
                              {"get_workspace"},
                              {"list_articles"},
                              {"read_article", {{"relativePath", "a.md"}}}});
    EXPECT_EQ(replies[0]["ok"], Json({{"path", path}})) << replies[0].dump();
    EXPECT_EQ(replies[1]["ok"]["content"], std::string("# In ") + name) << replies[1].dump();
    EXPECT_EQ(replies[2]["ok"], Json({{"path", path}})) << replies[2].dump();
    EXPECT_EQ(replies[3]["ok"].size(), 1u) << replies[3].dump();
    EXPECT_EQ(replies[4]["ok"]["content"], std::string("# In ") + name) << replies[4].dump();
  }
}

// A change that writes the whole record and one that writes a part of it, sent one
// after the other: the later one's value is the one that stays, in memory and on disk,
// and a read sent behind them sees it.
TEST_F(ArrivalOrder, SettingsChangesTakeEffectInTheOrderSent) {
  Json view = call(*process_, ++id_, "get_settings")["ok"];
  ASSERT_TRUE(view.is_object());
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string first = folder(round % 2 == 0 ? "one" : "two").string();
    const std::string second = folder(round % 2 == 0 ? "two" : "one").string();
    view["workspaceDir"] = first;
    view["historyLimit"] = 100 + round;
    auto replies = pipelined(
        {{"set_settings", {{"settings", view}}},
         {"set_workspace", {{"path", second}}},
         {"get_settings"},
         {"patch_platform_auth_settings", {{"patch", {{"disabledPlatforms", {"p" + std::to_string(round)}}}}}},
         {"get_settings"}});
    EXPECT_EQ(replies[2]["ok"]["workspaceDir"], second) << replies[2].dump();
    EXPECT_EQ(replies[2]["ok"]["historyLimit"], 100 + round) << replies[2].dump();
    EXPECT_EQ(replies[4]["ok"]["disabledPlatforms"], Json({"p" + std::to_string(round)})) << replies[4].dump();

    view["workspaceDir"] = first;
    replies = pipelined({{"set_workspace", {{"path", second}}},
                         {"set_settings", {{"settings", view}}},
                         {"get_workspace"},
                         {"read_article", {{"relativePath", "a.md"}}}});
    EXPECT_EQ(replies[2]["ok"], Json({{"path", first}})) << replies[2].dump();
    EXPECT_EQ(replies[3]["ok"]["content"], "# In " + fs::path(first).filename().string()) << replies[3].dump();
    const Json stored = Json::parse(test_support::read_file(data_dir() / "settings.json"));
    EXPECT_EQ(stored["workspace_dir"], first);
  }
}

// The keychain may take seconds, so the account commands run off the main thread; a
// command sent behind one of them sees what it did.
TEST_F(ArrivalOrder, AccountCommandsTakeEffectInTheOrderSent) {
  const Json account = {
      {"id", "blog"},     {"name", "My blog"},    {"type", "wordpress"}, {"endpoint", "https://blog.test/xmlrpc.php"},
      {"username", "me"}, {"password", "s3cret"}, {"blogId", nullptr},   {"enabled", true}};
  auto listed_ids = [](const Json& reply) {
    std::vector<std::string> ids;
    for (const Json& a : reply.value("ok", Json::array())) ids.push_back(a.value("id", ""));
    return ids;
  };
  auto platform_ids = [](const Json& reply) {
    std::vector<std::string> ids;
    for (const Json& p : reply.value("ok", Json::array())) ids.push_back(p.value("id", ""));
    return ids;
  };
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Json renamed = account;
    renamed["name"] = "Blog " + std::to_string(round);
    auto replies = pipelined({{"save_account", {{"account", account}}},
                              {"list_accounts"},
                              {"save_account", {{"account", renamed}}},
                              {"list_platforms"},
                              {"list_accounts"},
                              {"delete_account", {{"id", "blog"}}},
                              {"list_accounts"},
                              {"check_platform_auth", {{"platformId", "cms:blog"}}}});
    EXPECT_EQ(listed_ids(replies[1]), std::vector<std::string>{"blog"}) << replies[1].dump();
    EXPECT_EQ(replies[1]["ok"][0]["name"], "My blog");
    EXPECT_EQ(platform_ids(replies[3]), std::vector<std::string>{"cms:blog"}) << replies[3].dump();
    EXPECT_EQ(replies[4]["ok"][0]["name"], renamed["name"]) << replies[4].dump();
    EXPECT_EQ(listed_ids(replies[6]), std::vector<std::string>{}) << replies[6].dump();
    EXPECT_EQ(replies[7]["ok"]["error"], "CMS 账户不存在") << replies[7].dump();
  }
}

// What the settings and the accounts hold is used by commands outside their own
// groups too: a recovery copy belongs to the workspace the settings name, the pairing
// is what the bridge was last given, and the audit log holds the events the changes
// record. Each such call takes effect after the changes sent before it, and a copy
// is kept for the workspace chosen when it was sent.
TEST_F(ArrivalOrder, CallsThatUseWhatAChangeTouchesSeeIt) {
  Json view = call(*process_, ++id_, "get_settings")["ok"];
  ASSERT_TRUE(view.is_object());
  // One recovery copy in each workspace, its body the workspace's name.
  std::map<std::string, std::string> body_in = {{"one", "one"}, {"two", "two"}};
  for (const auto& [name, body] : body_in) {
    ASSERT_TRUE(call(*process_, ++id_, "set_workspace", {{"path", folder(name.c_str()).string()}})["ok"].is_object());
    Json kept = call(*process_, ++id_, "keep_recovery_copy",
                     {{"relativePath", "a.md"}, {"fields", Json::object()}, {"body", body}});
    ASSERT_TRUE(kept.contains("ok")) << kept.dump();
  }
  const Json account = {
      {"id", "blog"},     {"name", "My blog"},    {"type", "wordpress"}, {"endpoint", "https://blog.test/xmlrpc.php"},
      {"username", "me"}, {"password", "s3cret"}, {"blogId", nullptr},   {"enabled", true}};
  // The bodies of the copies a list gave, each read afterwards.
  auto bodies = [&](Json& reply) {
    std::vector<std::string> out;
    for (const Json& c : reply.value("ok", Json::array())) {
      Json read = call(*process_, ++id_, "read_recovery_copy",
                       {{"workspace", c["workspace"]}, {"relativePath", c["relativePath"]}});
      out.push_back(read["ok"].value("body", ""));
    }
    return out;
  };
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = round % 2 == 0 ? "one" : "two";
    const std::string other = round % 2 == 0 ? "two" : "one";
    SCOPED_TRACE("round " + std::to_string(round) + " in " + name);
    Json counted = call(*process_, ++id_, "count_audit_events")["ok"];
    ASSERT_TRUE(counted.is_number_integer()) << counted.dump();
    const auto events = counted.get<std::int64_t>();

    view["workspaceDir"] = folder(name.c_str()).string();
    auto replies =
        pipelined({{"set_settings", {{"settings", view}}}, {"list_recovery_copies"}, {"count_audit_events"}});
    EXPECT_EQ(bodies(replies[1]), std::vector<std::string>{body_in[name]}) << replies[1].dump();
    EXPECT_EQ(replies[2]["ok"], events + 1) << replies[2].dump();

    // Kept for the workspace it was typed in, not for the one chosen right after it.
    const std::string typed = "typed in round " + std::to_string(round);
    replies =
        pipelined({{"keep_recovery_copy", {{"relativePath", "a.md"}, {"fields", Json::object()}, {"body", typed}}},
                   {"set_workspace", {{"path", folder(other.c_str()).string()}}},
                   {"list_recovery_copies"}});
    EXPECT_TRUE(replies[0].contains("ok")) << replies[0].dump();
    body_in[name] = typed;
    EXPECT_EQ(bodies(replies[2]), std::vector<std::string>{body_in[other]}) << replies[2].dump();

    replies = pipelined({{"bridge_rotate_token"}, {"bridge_pairing_info"}});
    const Json token = replies[0]["ok"]["token"];
    EXPECT_TRUE(token.is_string()) << replies[0].dump();
    EXPECT_EQ(replies[1]["ok"]["token"], token) << replies[1].dump();

    // A read that only follows the changes may also see one sent after it: each batch
    // ends with its read.
    replies = pipelined({{"save_account", {{"account", account}}}, {"count_audit_events"}});
    // set_settings and set_workspace recorded one event each before these.
    EXPECT_EQ(replies[1]["ok"], events + 3) << replies[1].dump();
    replies = pipelined({{"delete_account", {{"id", "blog"}}}, {"list_audit_events", {{"query", {{"limit", 1}}}}}});
    Json& newest = replies[1]["ok"];
    ASSERT_EQ(newest.size(), 1u) << replies[1].dump();
    EXPECT_EQ(newest[0]["action"], "delete") << replies[1].dump();
    EXPECT_EQ(newest[0]["resourceId"], "blog") << replies[1].dump();
  }
}

// The publish history is cut to the number of runs the settings give, so its list
// waits for a settings change sent before it; clearing it, sent after the list, must
// not overtake the list while it waits.
TEST_F(ArrivalOrder, AListOfTheHistoryIsNotOvertakenByItsClearing) {
  Json view = call(*process_, ++id_, "get_settings")["ok"];
  ASSERT_TRUE(view.is_object());
  const Json record = {{"id", "r1"},
                       {"startedAt", "2026-01-02T03:04:05Z"},
                       {"articleTitle", "Published once"},
                       {"platforms", Json::array()},
                       {"results", Json::array()},
                       {"overallStatus", "success"}};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_file(data_dir() / "history.jsonl", record.dump() + "\n");
    view["historyLimit"] = 100 + round;
    auto replies = pipelined({{"set_settings", {{"settings", view}}}, {"list_history"}, {"clear_history"}});
    ASSERT_EQ(replies[1]["ok"].size(), 1u) << replies[1].dump();
    EXPECT_EQ(replies[1]["ok"][0]["articleTitle"], "Published once");
    EXPECT_EQ(replies[2]["ok"], Json(nullptr)) << replies[2].dump();
  }
}

}  // namespace
}  // namespace postwren
