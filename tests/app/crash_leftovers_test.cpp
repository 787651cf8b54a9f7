// What `postwren --headless` leaves behind when it is killed while saving: the next
// start and the next article listing remove the temporary files of its interrupted
// writes once they are older than a minute, and nothing lists them meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/headless_channel.hpp"
#include "base/fs.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test_support::HeadlessProcess;
using workspace::testing::set_mtime;
using workspace::testing::write_file;

constexpr int kKilledRuns = 2;
constexpr int kSavesPerRun = 30;
// Large enough that writing and flushing the export takes a while; the kill lands
// once its temporary file is there, so a few tries are enough for one to land before
// the rename.
constexpr std::size_t kExportBytes = 4 << 20;
constexpr int kExportTries = 3;
// Large enough that writing and flushing the new article takes a while.
constexpr std::size_t kNewArticleBytes = 12 << 20;
constexpr int kNewArticleRounds = 8;

class CrashLeftovers : public test_support::HeadlessChannelTest {
 protected:
  fs::path plugins_dir() const { return data_dir() / "plugins"; }

  // Every file with a temporary name below the data folder and the workspace.
  std::vector<fs::path> temporary_files() const {
    std::vector<fs::path> found;
    for (const fs::path& top : {data_dir(), ws_}) {
      for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (base::fs::is_temporary_name(entry.path().filename().native())) found.push_back(entry.path());
      }
    }
    return found;
  }

  // Sends a burst of saves of the settings, an account and an article without waiting
  // for their replies, waits for the first few and kills the program amid the rest.
  void kill_while_saving(HeadlessProcess& p, Json settings, int& id) {
    const Json account = {
        {"id", "blog"},     {"name", "My blog"},    {"type", "wordpress"}, {"endpoint", "https://blog.test/xmlrpc.php"},
        {"username", "me"}, {"password", "s3cret"}, {"blogId", nullptr},   {"enabled", true}};
    const int first = id + 1;
    for (int i = 0; i < kSavesPerRun; ++i) {
      settings["historyLimit"] = 10 + i;
      const std::string content = "# Draft\n\nversion " + std::to_string(i);
      const Json requests[] = {
          {{"id", ++id}, {"cmd", "set_settings"}, {"args", {{"settings", settings}}}},
          {{"id", ++id}, {"cmd", "save_account"}, {"args", {{"account", account}}}},
          {{"id", ++id}, {"cmd", "write_article"}, {"args", {{"relativePath", "drafts/a.md"}, {"content", content}}}},
      };
      for (const Json& request : requests) p.send_line(request.dump());
    }
    ASSERT_TRUE(p.read_until("\"id\":" + std::to_string(first + 2) + ","));
    p.kill();
  }

  // The temporary files beside `target`.
  static std::vector<fs::path> temporaries_beside(const fs::path& target) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
      if (base::fs::is_temporary_name(entry.path().filename().native())) found.push_back(entry.path());
    }
    return found;
  }

  fs::path ws_ = home.path() / "ws";
};

TEST_F(CrashLeftovers, TheNextStartRemovesWhatKillsDuringSavesLeftOlderThanAMinute) {
  write_settings();
  write_file(ws_ / "drafts" / "a.md", "# Draft");
  int id = 0;
  for (int run = 0; run < kKilledRuns; ++run) {
    HeadlessProcess p(env(), program_args(), kProgram);
    ASSERT_TRUE(p.read_until("backend-ready")) << p.stderr_text();
    if (run == 0) {
      ASSERT_TRUE(call(p, ++id, "set_workspace", {{"path", ws_.string()}}).contains("ok"));
    }
    Json settings = call(p, ++id, "get_settings");
    ASSERT_TRUE(settings.contains("ok")) << settings.dump();
    kill_while_saving(p, settings["ok"], id);
  }

  // Whatever the kills left, made two minutes old, beside leftovers of each folder the
  // program sweeps (so the check never rests on where a kill happened to land) ...
  const std::time_t two_minutes_ago = std::time(nullptr) - 120;
  std::vector<fs::path> stale = temporary_files();
  for (const fs::path& folder : {data_dir(), plugins_dir(), ws_, ws_ / "drafts"}) {
    stale.push_back(folder / base::fs::temporary_name_for("settings.json"));
    write_file(stale.back(), "{\"half\":");
  }
  for (const fs::path& file : stale) set_mtime(file, two_minutes_ago);
  // ... and what stays: a write that may still be under way, and the user's own files.
  const std::vector<fs::path> kept = {data_dir() / base::fs::temporary_name_for("accounts.json"),
                                      ws_ / base::fs::temporary_name_for("a.md"), ws_ / ".a.md.tmp-draft",
                                      ws_ / "notes.md.tmp-0123456789ab"};
  for (const fs::path& file : kept) write_file(file, "kept");
  set_mtime(kept[2], two_minutes_ago);
  set_mtime(kept[3], two_minutes_ago);

  HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready")) << p.stderr_text();
  const Json listed = call(p, ++id, "list_articles");
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["ok"][0]["relativePath"], "drafts/a.md");
  EXPECT_EQ(call(p, ++id, "list_workspace_tree")["ok"].dump().find("tmp-"), std::string::npos);
  // The files the kills interrupted are whole: the old version or the new.
  EXPECT_EQ(call(p, ++id, "get_settings")["ok"]["language"], "en");
  EXPECT_EQ(call(p, ++id, "list_accounts")["ok"][0]["id"], "blog");
  EXPECT_EQ(call(p, ++id, "read_article", {{"relativePath", "drafts/a.md"}})["ok"]["content"].get<std::string>().rfind(
                "# Draft", 0),
            0u);
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);

  for (const fs::path& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(CrashLeftovers, TheNextStartRemovesWhatAKillDuringAnExportLeftBesideItsTarget) {
  write_settings();
  const fs::path target = home.path() / "exports" / "report.html";
  write_file(target, "old");
  const Json request = {{"id", 1},
                        {"cmd", "export_text_to_file"},
                        {"args", {{"filePath", target.string()}, {"content", std::string(kExportBytes, 'x')}}}};
  std::vector<fs::path> left;
  for (int attempt = 0; attempt < kExportTries && left.empty(); ++attempt) {
    HeadlessProcess p(env(), program_args(), kProgram);
    ASSERT_TRUE(p.read_until("backend-ready")) << p.stderr_text();
    p.send_line(request.dump());
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (temporaries_beside(target).empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    p.kill();
    left = temporaries_beside(target);
  }
  ASSERT_FALSE(left.empty()) << "no kill landed while the export was written";
  for (const fs::path& file : left) set_mtime(file, std::time(nullptr) - 120);
  const fs::path fresh = target.parent_path() / base::fs::temporary_name_for("report.html");
  write_file(fresh, "an export that may still be under way");

  HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready")) << p.stderr_text();
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(temporaries_beside(target), std::vector<fs::path>{fresh});
  EXPECT_EQ(workspace::testing::read_file(target), "old");  // killed before the rename
}

// New of a large article killed with -9 while its bytes go in: the article is not
// there, or it is there whole; the next start lists it whole or not at all, and a name
// a kill left free can be taken. Each round kills at another moment after the bytes
// began to go in.
TEST_F(CrashLeftovers, AKillDuringNewLeavesNoArticleOrAllOfIt) {
  fs::create_directories(ws_);
  fs::create_directories(data_dir());
  std::ofstream(data_dir() / "settings.json")
      << Json{{"version", 8}, {"language", "en"}, {"workspace_dir", ws_.string()}}.dump();
  const std::string content = "# Large\n\n" + std::string(kNewArticleBytes, 'x') + "\nend\n";
  const auto create = [&](int id, const std::string& text) {
    return Json{{"id", id}, {"cmd", "create_new_article"}, {"args", {{"relativePath", "new.md"}, {"content", text}}}};
  };
  const fs::path article = ws_ / "new.md";
  int cut_short = 0;  // rounds whose kill landed while the bytes went in
  for (int round = 0; round < kNewArticleRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(article);
    for (const fs::path& left : temporaries_beside(article)) fs::remove(left);
    {
      HeadlessProcess p(env(), program_args(), kProgram);
      ASSERT_TRUE(p.read_until("backend-ready")) << p.stderr_text();
      p.send_line(create(1, content).dump());
      // Until the bytes begin to go in, under whichever name they go to ...
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!fs::exists(article) && temporaries_beside(article).empty() &&
             std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      // ... and a little longer each round.
      std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
      p.kill();
    }
    if (!temporaries_beside(article).empty()) ++cut_short;
    const bool there = fs::exists(article);
    if (there) {
      // Whole: a text cut short would end in the middle of the x's.
      const std::string text = workspace::testing::read_file(article);
      EXPECT_TRUE(text.starts_with("---\n") && text.ends_with(content)) << text.size() << " bytes";
    }

    HeadlessProcess p(env(), program_args(), kProgram);
    ASSERT_TRUE(p.read_until("backend-ready")) << p.stderr_text();
    const Json listed = call(p, 2, "list_articles")["ok"];
    ASSERT_TRUE(listed.is_array()) << listed.dump();
    if (there) {
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_EQ(call(p, 3, "read_article", {{"relativePath", "new.md"}})["ok"]["content"], content);
    } else {
      EXPECT_EQ(listed, Json::array());
      p.send_line(create(3, "# Small\n").dump());
      EXPECT_TRUE(Json::parse(p.read_until("\"id\":3,").value_or("{}"))["ok"].is_object());
      EXPECT_TRUE(workspace::testing::read_file(article).ends_with("# Small\n"));
    }
    p.close_input();
    EXPECT_EQ(p.wait_exit(), 0);
  }
  EXPECT_GT(cut_short, 0) << "no kill landed while the article was written";
}

}  // namespace
}  // namespace postwren
