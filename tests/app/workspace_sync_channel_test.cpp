// The GitHub sync road of `postwren --headless` against the fake GitHub: status,
// push and pull through the JSON-lines channel, hostile trees, a workspace that
// cannot be listed, and a pull cut short by kill -9.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/headless_channel.hpp"
#include "github_peer.hpp"
#include "http_peer.hpp"
#include "test_support/eventually.hpp"
#include "test_support/special_files.hpp"
#include "workspace/workspace_fixture.hpp"
#include "workspace_sync/github_client.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Files = std::map<std::string, std::string>;
using test_support::HeadlessProcess;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using workspace::testing::read_file;
using workspace::testing::write_file;

// One value goes both to the fake and into settings.json, so the program sends the token that the
// fake was started with.
constexpr const char* kToken = "ghp_channel-token";

// Gives a test its own certificate authority, fake GitHub, workspace and settings, then runs the
// real program against them. Tests change either side directly, through fake_ or the files under
// ws_, and drive the program by commands. Members are destroyed in reverse order, so the process
// object goes before the fake it talks to and before the folders they use.
class WorkspaceSyncChannel : public test_support::HeadlessChannelTest {
 protected:
  // The order matters: the fake needs the authority, and start() needs the address of the running
  // fake and the settings already on disk.
  void SetUp() override {
    HeadlessChannelTest::SetUp();
    auto ca = test_peers::TestCa::create(ca_dir_.path());
    ASSERT_TRUE(ca) << ca.error();
    ca_ = *ca;
    auto fake = test_peers::GithubPeer::start(fake_dir_.path(), ca_, kToken);
    ASSERT_TRUE(fake) << fake.error();
    fake_ = std::move(*fake);
    fs::create_directories(ws_);
    fs::create_directories(data_dir());
    // The temporary stream closes at the end of this statement, so the settings are completely
    // written before the program starts.
    std::ofstream(data_dir() / "settings.json") << Json{
        {"version", 8},
        {"language", "en"},
        {"workspace_dir", ws_.string()},
        {"workspace_sync",
         {{"provider", "github"},
          {"github_repo", "https://github.com/acc/notes"},
          {"github_branch", "main"},
          {"github_token", kToken}}}}.dump();
    start();
  }
  // Also serves as a restart: emplace replaces the former process object, while the workspace,
  // data folder and fake keep their state. Waiting for backend-ready keeps a command from being
  // sent too early.
  void start() {
    process_.emplace(env(),
                     program_args({"--github-api-base", fake_->api_base(), "--github-ca-file", ca_.ca_file().string()}),
                     kProgram);
    ASSERT_TRUE(process_->read_until("backend-ready"));
  }
  // The end of its input is what tells the program to finish, and it must then exit with 0. After
  // a restart this checks the new process, not the killed one.
  void TearDown() override {
    process_->close_input();
    EXPECT_EQ(process_->wait_exit(), 0);
  }

  Json reply(const std::string& cmd) { return call(*process_, ++id_, cmd); }
  // For commands that must succeed. An error reply fails the test with the whole reply as text,
  // and the null returned instead lets the caller's comparison run on without throwing.
  Json ok(const std::string& cmd) {
    Json r = reply(cmd);
    EXPECT_TRUE(r.contains("ok")) << cmd << ": " << r.dump();
    return r.value("ok", Json());
  }

  // The reply of workspace_sync_status with these counts.
  static Json status_with(int ahead, int behind) {
    // The two last-sync fields stay null even after pushes and pulls by command. An ordered_json
    // object compares its members in sequence, so the reply must have its keys in this order too.
    return {
        {"enabled", true}, {"lastSyncAt", nullptr}, {"lastSyncResult", nullptr}, {"ahead", ahead}, {"behind", behind}};
  }

  // The methods of the API requests made since the last call.
  std::vector<std::string> methods() {
    const auto all = fake_->requests();
    std::vector<std::string> out;
    // The fake's log only grows here, and seen_ marks how much of it was already handed out. With
    // 5 requests seen and 8 logged, entries 5 to 7 are returned. A bare call to methods() just
    // moves the mark past earlier traffic.
    for (std::size_t i = seen_; i < all.size(); ++i) out.push_back(all[i]["method"]);
    seen_ = all.size();
    return out;
  }

  Files local() const {
    Files out;
    // The iterator does not follow links to folders by default, so files behind such a link in the
    // workspace are not counted as local.
    for (const auto& e : fs::recursive_directory_iterator(ws_)) {
      if (e.is_regular_file()) out[e.path().lexically_relative(ws_).string()] = read_file(e.path());
    }
    return out;
  }

  test_support::TempDir ca_dir_, fake_dir_;
  test_peers::TestCa ca_;
  std::unique_ptr<test_peers::GithubPeer> fake_;
  fs::path ws_ = home.path() / "ws";
  // Optional because the process can start only once SetUp has the fake running, and because
  // start() may replace it.
  std::optional<HeadlessProcess> process_;
  int id_ = 0;
  std::size_t seen_ = 0;
};

TEST_F(WorkspaceSyncChannel, StatusPushAndPullAgainstTheBranch) {
  const std::string parent =
      fake_->commit("main", {{"remote.md", "from the branch"}, {"shared.md", "branch text"}, {"logo.png", "png"}});
  write_file(ws_ / "local.md", "written here");
  write_file(ws_ / "shared.md", "local text");

  // Ahead are local.md and shared.md, behind are remote.md and shared.md: a file that differs
  // counts both ways. Pending deletions are in neither number, and logo.png does not count because
  // it is not Markdown.
  EXPECT_EQ(ok("workspace_sync_status"), status_with(2, 2));

  // The push makes the branch's Markdown match the workspace: shared.md is overwritten and
  // remote.md, which has no local file, is deleted. logo.png has no local file either, yet
  // survives.
  EXPECT_EQ(ok("workspace_sync_push"), "Pushed 2 changed files, deleted 1 files");
  auto branch = fake_->branch("main");
  // The push adds a commit on top of the old head, so the branch's history is kept.
  EXPECT_THAT(branch.parents, ElementsAre(parent));
  EXPECT_THAT(branch.message,
              MatchesRegex(R"(Sync workspace from PostWren at [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+\+00:00)"));
  EXPECT_EQ(branch.files, (Files{{"local.md", "written here"}, {"shared.md", "local text"}, {"logo.png", "png"}}));
  methods();
  EXPECT_EQ(ok("workspace_sync_push"), "No changes to push");
  // Three reads and no write: an unchanged workspace must not produce an empty commit.
  EXPECT_THAT(methods(), ElementsAre("GET", "GET", "GET"));

  // Another device changed the branch.
  fake_->commit("main", {{"local.md", "edited elsewhere"}, {"docs/new.md", "new\r\n"}, {"logo.png", "png"}});
  // Counts the edited local.md and the new docs/new.md. The coming deletion of shared.md shows up
  // only in the pull's own summary.
  EXPECT_EQ(ok("workspace_sync_status")["behind"], 2);
  EXPECT_EQ(ok("workspace_sync_pull"), "Pulled: 1 updated, 1 created, 1 deleted");
  // The CRLF must arrive unchanged, and logo.png is not brought into the workspace.
  EXPECT_EQ(local(), (Files{{"local.md", "edited elsewhere"}, {"docs/new.md", "new\r\n"}}));
  EXPECT_EQ(ok("workspace_sync_status"), status_with(0, 0));
}

TEST_F(WorkspaceSyncChannel, HostileTreesTouchNothingOutsideTheWorkspace) {
  const fs::path outside = home.path() / "outside";
  write_file(outside / "victim.md", "outside");
  fs::create_directory_symlink(outside, ws_ / "escape");
  write_file(ws_ / "mine.md", "mine");
  // Seen from the workspace, the first path names exactly the victim file, and the third reaches
  // it through the link, so following either would change its text. The link and tree entries end
  // in .md but are no files. mine.md and ok.md are the honest entries.
  fake_->commit_listing("main", {{"../outside/victim.md", "100644", "blob", "up and over"},
                                 {"/abs.md", "100644", "blob", "root"},
                                 {"escape/victim.md", "100644", "blob", "through a link"},
                                 {"link.md", "120000", "blob", "/etc/passwd"},
                                 {"x.md", "040000", "tree", ""},
                                 {"mine.md", "100644", "blob", "mine"},
                                 {"ok.md", "100644", "blob", "fine"}});
  // Only ok.md is written. mine.md already has the same content, so it is neither updated nor
  // deleted.
  EXPECT_EQ(ok("workspace_sync_pull"), "Pulled: 0 updated, 1 created, 0 deleted");
  EXPECT_EQ(local(), (Files{{"mine.md", "mine"}, {"ok.md", "fine"}}));
  EXPECT_EQ(read_file(outside / "victim.md"), "outside");
  EXPECT_FALSE(fs::exists(home.path() / "abs.md"));
  EXPECT_FALSE(fs::exists("/abs.md"));
  EXPECT_TRUE(fs::is_symlink(ws_ / "escape"));

  // A cut listing cannot tell a deleted file from one left out: mine.md is missing from it and
  // would look deleted. So pull and status both refuse, and ok.md keeps its old text.
  fake_->commit_listing("main", {{"ok.md", "100644", "blob", "changed"}}, /*truncated=*/true);
  EXPECT_EQ(reply("workspace_sync_pull")["err"], "HTTP client error: GitHub tree listing is truncated");
  EXPECT_EQ(reply("workspace_sync_status")["err"], "HTTP client error: GitHub tree listing is truncated");
  EXPECT_EQ(local(), (Files{{"mine.md", "mine"}, {"ok.md", "fine"}}));
}

TEST_F(WorkspaceSyncChannel, AFileThatIsNotUtf8SyncsLikeAnyOther) {
  // 0xE9 followed by a line feed is not valid UTF-8, so any conversion to text on the way would
  // alter or reject it.
  fake_->commit("main", {{"latin.md", "caf\xE9\n"}});
  EXPECT_EQ(ok("workspace_sync_pull"), "Pulled: 0 updated, 1 created, 0 deleted");
  EXPECT_EQ(local(), (Files{{"latin.md", "caf\xE9\n"}}));
  // Had the pull changed a byte, the file would now differ from the branch and be counted.
  EXPECT_EQ(ok("workspace_sync_status"), status_with(0, 0));
  EXPECT_EQ(ok("workspace_sync_push"), "No changes to push");
  EXPECT_EQ(ok("workspace_sync_pull"), "Pulled: 0 updated, 0 created, 0 deleted");

  write_file(ws_ / "latin.md", "caf\xE9 au lait\n");
  EXPECT_EQ(ok("workspace_sync_push"), "Pushed 1 changed files");
  EXPECT_EQ(fake_->branch("main").files, (Files{{"latin.md", "caf\xE9 au lait\n"}}));
  EXPECT_EQ(ok("workspace_sync_status"), status_with(0, 0));
}

TEST_F(WorkspaceSyncChannel, APathTheBranchHoldsWithNoFileIsTaken) {
  // A symbolic link on the branch beside a local file of that name.
  const std::string head = fake_->commit("main", {{"a.md", "a"}}, {{"link.md", "a.md"}});
  write_file(ws_ / "a.md", "a");
  write_file(ws_ / "link.md", "my own file");
  // The local link.md counts as ahead, although a push cannot send it. The branch's link does not
  // count as behind.
  EXPECT_EQ(ok("workspace_sync_status"), status_with(1, 0));
  EXPECT_EQ(ok("workspace_sync_pull"),
            "Pulled: 0 updated, 0 created, 0 deleted; left alone: link.md (a symbolic link on the branch)");
  EXPECT_EQ(local(), (Files{{"a.md", "a"}, {"link.md", "my own file"}}));
  methods();
  // One blocked path refuses the whole push. Only reads are made before that, so the branch cannot
  // be left half changed.
  EXPECT_EQ(reply("workspace_sync_push")["err"],
            "Path resolution failed: cannot push link.md (a symbolic link on the branch)");
  EXPECT_THAT(methods(), ElementsAre("GET", "GET", "GET"));
  EXPECT_EQ(fake_->branch("main").head, head);

  // A folder on the branch, holding a file that is no Markdown, beside a local file.
  fs::remove(ws_ / "link.md");
  // This commit no longer has the link. inner.txt is not Markdown, so the pull has nothing to
  // fetch, but its folder occupies the name dir.md.
  const std::string folder_head = fake_->commit("main", {{"a.md", "a"}, {"dir.md/inner.txt", "inner"}});
  write_file(ws_ / "dir.md", "my own file");
  EXPECT_EQ(ok("workspace_sync_pull"),
            "Pulled: 0 updated, 0 created, 0 deleted; left alone: dir.md (a folder on the branch)");
  EXPECT_EQ(local(), (Files{{"a.md", "a"}, {"dir.md", "my own file"}}));
  EXPECT_EQ(reply("workspace_sync_push")["err"], "Path resolution failed: cannot push dir.md (a folder on the branch)");
  EXPECT_EQ(fake_->branch("main").head, folder_head);
  // Pushing the local dir.md would have had to replace the folder and lose inner.txt.
  EXPECT_EQ(fake_->branch("main").files, (Files{{"a.md", "a"}, {"dir.md/inner.txt", "inner"}}));
}

TEST_F(WorkspaceSyncChannel, ABackslashInAFileNameIsPartOfIt) {
  fake_->commit("main", {});
  // On POSIX a backslash is an ordinary character, so this is one file in the workspace root and
  // not b.md in a folder a.
  write_file(ws_ / "a\\b.md", "backslash");
  EXPECT_EQ(ok("workspace_sync_push"), "Pushed 1 changed files");
  EXPECT_EQ(fake_->branch("main").files, (Files{{"a\\b.md", "backslash"}}));
  EXPECT_EQ(ok("workspace_sync_pull"), "Pulled: 0 updated, 0 created, 0 deleted");
  EXPECT_EQ(local(), (Files{{"a\\b.md", "backslash"}}));

  write_file(ws_ / "a" / "b.md", "folder");
  // A count of 1 shows that the two names are kept apart: the file with the backslash is still
  // known as unchanged.
  EXPECT_EQ(ok("workspace_sync_push"), "Pushed 1 changed files");
  EXPECT_EQ(fake_->branch("main").files, (Files{{"a\\b.md", "backslash"}, {"a/b.md", "folder"}}));
  EXPECT_EQ(ok("workspace_sync_status"), status_with(0, 0));
}

TEST_F(WorkspaceSyncChannel, APushWithAnUnreadableWorkspaceDeletesNothingRemotely) {
  const std::string head = fake_->commit("main", {{"a.md", "a"}, {"b.md", "b"}});
  fs::remove_all(ws_);
  // Listing this path now fails with ENOTDIR. If the failure were taken for an empty workspace,
  // the push would delete a.md and b.md from the branch.
  write_file(ws_, "a file where the workspace folder was");
  methods();
  EXPECT_EQ(reply("workspace_sync_push")["err"], "IO error: cannot list folder " + ws_.string() + ": Not a directory");
  EXPECT_THAT(methods(), ElementsAre("GET", "GET"));
  EXPECT_EQ(fake_->branch("main").head, head);
  EXPECT_EQ(fake_->branch("main").files, (Files{{"a.md", "a"}, {"b.md", "b"}}));
}

// kill -9 in the middle of a pull leaves the files it did not reach at their older
// content; they must not go up as local changes over the branch's newer ones.
TEST_F(WorkspaceSyncChannel, APushAfterAPullThatDidNotFinishWaitsForAPullThatDoes) {
  Files older, newer;
  for (int i = 0; i < 150; ++i) {
    // Three digits make the order by name the same as the order by number. The name is also part
    // of the content, so no two files share a blob id.
    const std::string name = fmt::format("f{:03}.md", i);
    older[name] = "older " + name;
    newer[name] = "newer " + name;
  }
  fake_->commit("main", older);
  for (const auto& [name, bytes] : older) write_file(ws_ / name, bytes);
  // The workspace still equals the previous commit, so the pull has 150 files to update.
  const std::string head = fake_->commit("main", newer);

  // The pull hangs at the blob of f039.md, once it has written the 39 before it.
  const std::string stalled =
      "blobs/" + workspace_sync::github::git_blob_id(newer["f039.md"], workspace_sync::github::ObjectFormat::Sha1);
  fake_->stall_next("GET", stalled);
  // Sent without waiting for a reply, since the stalled pull gives none.
  process_->send_line(Json{{"id", ++id_}, {"cmd", "workspace_sync_pull"}, {"args", Json::object()}}.dump());
  ASSERT_TRUE(test_support::eventually_while_stepping(
      [&] {
        const auto requests = fake_->requests();
        return !requests.empty() && requests.back()["path"].get<std::string>().ends_with(stalled);
      },
      [&] { return fake_->requests().size(); }));
  // The process gets no chance to clean up, so what the next one knows about the broken pull must
  // already be on disk.
  process_->kill();
  EXPECT_EQ(read_file(ws_ / "f038.md"), "newer f038.md");
  EXPECT_EQ(read_file(ws_ / "f039.md"), "older f039.md");

  start();
  // Without this refusal the 111 older files would look like local edits and overwrite the newer
  // ones on the branch.
  EXPECT_EQ(reply("workspace_sync_push")["err"], "the last pull did not finish; pull again first");
  EXPECT_EQ(ok("workspace_sync_status")["lastSyncResult"], "the last pull did not finish; pull again first");
  EXPECT_EQ(fake_->branch("main").head, head);

  // f000.md to f038.md were written before the kill, which leaves 150 - 39 = 111.
  EXPECT_EQ(ok("workspace_sync_pull"), "Pulled: 111 updated, 0 created, 0 deleted");
  EXPECT_EQ(local(), newer);
  EXPECT_EQ(ok("workspace_sync_status"), status_with(0, 0));
  EXPECT_EQ(ok("workspace_sync_push"), "No changes to push");
  EXPECT_EQ(fake_->branch("main").files, newer);
}

// A FIFO in the note's place is never waited on: it is a note that cannot be read, so
// the push is refused and the status says so at once; the pull refuses to write over
// it; and the program still ends with its input (the fixture's tear-down).
TEST_F(WorkspaceSyncChannel, AFifoInPlaceOfTheUnfinishedPullNoteHoldsUpNothingButThePush) {
  const std::string head = fake_->commit("main", {{"a.md", "a"}});
  // Differs from the branch, so a push that went ahead would move the head and a pull that went
  // ahead would change this file.
  write_file(ws_ / "a.md", "changed here");
  const fs::path note = data_dir() / "unfinished-pull.json";
  ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0);

  EXPECT_EQ(reply("workspace_sync_push")["err"], "the last pull did not finish; pull again first");
  EXPECT_EQ(ok("workspace_sync_status")["lastSyncResult"], "the last pull did not finish; pull again first");
  // The pull fails at the note before it touches the workspace: a.md keeps its local text.
  EXPECT_EQ(reply("workspace_sync_pull")["err"], "IO error: not a regular file");
  EXPECT_TRUE(test_support::is_node_of_type(note, S_IFIFO));
  EXPECT_EQ(read_file(ws_ / "a.md"), "changed here");
  EXPECT_EQ(fake_->branch("main").head, head);
}

}  // namespace
}  // namespace postwren
