// Status, push and pull of a workspace against the fake GitHub: the counts and
// messages, the requests each run makes, what it writes on either side, and what a
// failed or hostile run must leave alone.
#include "workspace_sync/github_sync.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "github_fixture.hpp"
#include "test_support/file_modes.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren::workspace_sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Files = std::map<std::string, std::string>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using workspace::testing::read_file;
using workspace::testing::write_file;
using workspace_sync::testing::kToken;

class WorkspaceSyncTest : public workspace_sync::testing::GithubTest {
 protected:
  // Creates the workspace folder empty; a test that needs files in it writes them itself.
  void SetUp() override { fs::create_directories(ws_); }

  // Gives the repository in its long form, as a web address, so that each run made with it also
  // goes through the parsing of the setting.
  SyncTarget target(const std::string& branch = "main") {
    return {ws_, "https://github.com/acc/notes", branch, kToken};
  }

  // Every file below `folder`, links as "-> target".
  static Files tree_of(const fs::path& folder) {
    // The iterator does not enter folders that are symbolic links, so what lies behind one is not
    // reported as part of the workspace. Folders themselves leave no entry: a test that cares
    // about an empty one has to look for it separately.
    Files out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
      const auto relative = it->path().lexically_relative(folder).string();
      // The link is tested first because is_regular_file follows links; the other way round, a
      // link to a file would be reported as that file's content.
      if (it->is_symlink()) {
        out[relative] = "-> " + fs::read_symlink(it->path()).string();
      } else if (it->is_regular_file()) {
        out[relative] = read_file(it->path());
      }
    }
    return out;
  }
  Files local() const { return tree_of(ws_); }
  Files remote(const std::string& branch = "main") { return fake().branch(branch).files; }
  void write_local(const Files& files) {
    for (const auto& [path, bytes] : files) write_file(ws_ / path, bytes);
  }

  // Folds success and failure into one string, so that one comparison covers both and a failed
  // expectation shows the actual error.
  static std::string text(const auto& result) {
    return result ? std::string(*result) : "error: " + result.error().message();
  }
  std::string status(const std::string& branch = "main") {
    auto s = get_sync_status(endpoint(), target(branch));
    if (!s) return "error: " + s.error().message();
    return "ahead " + std::to_string(s->ahead) + ", behind " + std::to_string(s->behind);
  }
  std::string push(const std::string& branch = "main") { return text(push_to_github(endpoint(), target(branch))); }
  // The note is passed because a pull records in it that it has begun, and clears the record when
  // it finishes.
  std::string pull(const std::string& branch = "main") {
    return text(pull_from_github(endpoint(), target(branch), note_));
  }

  // The requests since the last call, without the owner and repository prefix.
  std::vector<std::string> requests() {
    // The prefix is 21 characters long and is replaced by a space, after the one that already
    // follows the method. That is why the expected lines have two spaces, as in "GET
    // ref/heads/main".
    auto all = new_requests();
    for (auto& r : all) r.replace(r.find("/repos/acc/notes/git/"), 21, " ");
    return all;
  }

  // The order of the fields matters: they are initialised as declared, and the three below take
  // their paths from this folder. The note lies beside the workspace, not in it, so it does not
  // show up in local().
  test_support::TempDir dir_;
  fs::path ws_ = dir_.path() / "ws";
  fs::path outside_ = dir_.path() / "outside";
  PullNote note_{dir_.path()};
};

TEST_F(WorkspaceSyncTest, StatusCountsFilesThatDifferEitherWayWithoutDownloadingThem) {
  // "both.md" differs and counts on each side. Ahead are "both.md", "local.md" and "local2.md",
  // behind are "both.md" and "remote.md"; the equal file and the image count nowhere.
  const std::string head = fake().commit(
      "main", {{"same.md", "same"}, {"both.md", "remote edit"}, {"remote.md", "r"}, {"img.png", "not Markdown"}});
  write_local({{"same.md", "same"}, {"both.md", "local edit"}, {"local.md", "l"}, {"local2.md", "l2"}});
  requests();
  EXPECT_EQ(status(), "ahead 3, behind 2");
  // No blob is requested: the ids in the listing are compared with ids computed from the local
  // files.
  EXPECT_THAT(requests(),
              ElementsAre(StartsWith("GET  ref/heads/main"), StartsWith("GET  commits/"), StartsWith("GET  trees/")));

  auto disabled_json = to_value(SyncStatus{});
  // The text is compared whole, so a renamed field, another order or a null left out would show
  // here. A status made by default is the disabled one.
  EXPECT_EQ(disabled_json.dump(), R"({"enabled":false,"lastSyncAt":null,"lastSyncResult":null,"ahead":0,"behind":0})");
  auto counted = get_sync_status(endpoint(), target());
  ASSERT_TRUE(counted);
  EXPECT_EQ(debug_string(*counted),
            "SyncStatus { enabled: true, last_sync_at: None, last_sync_result: None, ahead: 3, behind: 2 }");
  EXPECT_EQ(fake().branch("main").head, head);
}

TEST_F(WorkspaceSyncTest, PushMakesOneCommitOnTheHeadAndASecondPushWritesNothing) {
  const std::string parent = fake().commit(
      "main", {{"README", "kept"}, {"img.png", "\x89PNG"}, {"gone.md", "deleted locally"}, {"same.md", "same"}});
  // Set against the branch, "a.md" and "docs/b.md" are new, "same.md" is equal and "gone.md" is
  // missing, which makes two changed and one deleted. "notes.txt" is not Markdown and takes no
  // part.
  write_local({{"same.md", "same"}, {"a.md", "new\n"}, {"docs/b.md", "b\r\n"}, {"notes.txt", "not pushed"}});
  requests();
  EXPECT_EQ(push(), "Pushed 2 changed files, deleted 1 files");
  // Three reads and three writes, however many files there are. Text travels inside the tree
  // request, so no blob is uploaded, and the branch moves last, when the commit it is to point at
  // exists.
  EXPECT_THAT(requests(), ElementsAre(StartsWith("GET  ref/"), StartsWith("GET  commits/"), StartsWith("GET  trees/"),
                                      "POST  trees", "POST  commits", "PATCH  refs/heads/main"));
  const auto branch = fake().branch("main");
  EXPECT_THAT(branch.parents, ElementsAre(parent));
  // The time is in UTC; its fraction has three, six or nine digits or is missing altogether, so
  // the pattern allows each of these.
  EXPECT_THAT(
      branch.message,
      MatchesRegex(
          R"(Sync workspace from PostWren at )"
          R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{3}|\.[0-9]{6}|\.[0-9]{9})?\+00:00)"));
  // Files other than Markdown stay through the base tree.
  EXPECT_EQ(
      branch.files,
      (Files{
          {"README", "kept"}, {"img.png", "\x89PNG"}, {"same.md", "same"}, {"a.md", "new\n"}, {"docs/b.md", "b\r\n"}}));

  EXPECT_EQ(push(), "No changes to push");
  // The second push ends after the three reads. Making a commit with an unchanged tree would move
  // the branch for nothing.
  EXPECT_THAT(requests(), ElementsAre(StartsWith("GET "), StartsWith("GET "), StartsWith("GET ")));
  EXPECT_EQ(status(), "ahead 0, behind 0");

  // Line ends count: the comparison is byte for byte.
  write_file(ws_ / "a.md", "new\r\n");
  // One file now differs by a carriage return and one is gone, which gives one changed and one
  // deleted.
  fs::remove(ws_ / "same.md");
  EXPECT_EQ(push(), "Pushed 1 changed files, deleted 1 files");
  fs::remove(ws_ / "a.md");
  // A push with nothing but deletions is still a push; it names the zero instead of reporting that
  // there is nothing to do.
  EXPECT_EQ(push(), "Pushed 0 changed files, deleted 1 files");
  EXPECT_EQ(remote(), (Files{{"README", "kept"}, {"img.png", "\x89PNG"}, {"docs/b.md", "b\r\n"}}));
}

TEST_F(WorkspaceSyncTest, PushToABranchWithoutMarkdownAndWithASlashInItsName) {
  fake().commit("release/v1", {{"logo.svg", "<svg/>"}});
  write_local({{"a.md", "a"}, {"b.md", "b"}});
  requests();
  // When no file is deleted, the message leaves that part out.
  EXPECT_EQ(push("release/v1"), "Pushed 2 changed files");
  EXPECT_THAT(requests(),
              ElementsAre("GET  ref/heads/release/v1", StartsWith("GET  commits/"), StartsWith("GET  trees/"),
                          "POST  trees", "POST  commits", "PATCH  refs/heads/release/v1"));
  EXPECT_EQ(remote("release/v1"), (Files{{"logo.svg", "<svg/>"}, {"a.md", "a"}, {"b.md", "b"}}));

  // An empty workspace takes every Markdown file off the branch in one commit.
  fs::remove(ws_ / "a.md");
  // With both files gone the workspace can still be listed and is truly empty. That is what allows
  // the deletions, unlike a workspace that cannot be listed.
  fs::remove(ws_ / "b.md");
  EXPECT_EQ(push("release/v1"), "Pushed 0 changed files, deleted 2 files");
  EXPECT_EQ(remote("release/v1"), (Files{{"logo.svg", "<svg/>"}}));
}

TEST_F(WorkspaceSyncTest, ABranchFileIsDeletedOnlyWhenNothingIsAtItsLocalPath) {
  fake().commit("main", {{"linked.md", "on the branch"},
                         {"folder.md", "a file on the branch"},
                         {"a.md", "a"},
                         {"gone.md", "no local counterpart"}});
  write_local({{"a.md", "a"}, {"new.md", "new"}});
  // Neither the link nor the folder made below is a regular file, so the push has nothing to send
  // for them. Something is at their paths all the same, so their absence from the list of files
  // must not be taken for a deletion.
  fs::create_symlink(ws_ / "a.md", ws_ / "linked.md");
  fs::create_directory(ws_ / "folder.md");
  // The one changed file is "new.md" and the one deleted is "gone.md".
  EXPECT_EQ(push(), "Pushed 1 changed files, deleted 1 files");
  EXPECT_EQ(
      remote(),
      (Files{{"linked.md", "on the branch"}, {"folder.md", "a file on the branch"}, {"a.md", "a"}, {"new.md", "new"}}));
}

TEST_F(WorkspaceSyncTest, APushThatCannotListTheWorkspaceSendsNoWrite) {
  const std::string head = fake().commit("main", {{"a.md", "a"}, {"b.md", "b"}});
  requests();
  // The workspace folder is gone.
  fs::remove_all(ws_);
  // A folder that cannot be listed has to end the push. Taken for an empty one, it would have the
  // push delete "a.md" and "b.md" from the branch.
  EXPECT_EQ(push(), "error: IO error: cannot list folder " + ws_.string() + ": No such file or directory");
  // A folder inside cannot be opened.
  write_file(ws_ / "locked" / "c.md", "c");
  ::chmod((ws_ / "locked").c_str(), 0);
  std::string pushed;
  // Mode 0 does not stop a process with root's privileges from listing a folder, so the push is
  // run through this helper. Its message is carried out in a variable, since the helper's own
  // result is what the assertion tests.
  ASSERT_TRUE(test_support::run_bound_by_file_modes([&] { pushed = push(); }));
  EXPECT_EQ(pushed, "error: IO error: cannot list folder " + (ws_ / "locked").string() + ": Permission denied");
  // The log covers both pushes: they may read the branch, but no write is sent by either.
  for (const auto& r : requests()) EXPECT_THAT(r, StartsWith("GET ")) << r;
  EXPECT_EQ(fake().branch("main").head, head);
  EXPECT_EQ(remote(), (Files{{"a.md", "a"}, {"b.md", "b"}}));
}

TEST_F(WorkspaceSyncTest, BytesThatAreNotUtf8GoUpAsABlobAndComeBackAsThey) {
  fake().commit("main", {{"latin.md", "caf\xE9\n"}});
  // The pull stores the bytes as they came, so the local file has the same blob id and the status
  // that follows finds no difference.
  EXPECT_EQ(pull(), "Pulled: 0 updated, 1 created, 0 deleted");
  EXPECT_EQ(status(), "ahead 0, behind 0");
  write_local({{"latin.md", "caf\xE9 cr\xE8me\n"}, {"utf8.md", "caf\xC3\xA9"}});
  // "latin.md" differs and counts on both sides; "utf8.md" exists only here and counts as ahead.
  EXPECT_EQ(status(), "ahead 2, behind 1");
  requests();
  EXPECT_EQ(push(), "Pushed 2 changed files");
  // One upload for two changed files: "latin.md" cannot stand in a JSON string and goes up by
  // itself, while "utf8.md" travels inside the tree request.
  EXPECT_THAT(requests(), ElementsAre(StartsWith("GET "), StartsWith("GET "), StartsWith("GET "), "POST  blobs",
                                      "POST  trees", "POST  commits", "PATCH  refs/heads/main"));
  EXPECT_EQ(remote(), (Files{{"latin.md", "caf\xE9 cr\xE8me\n"}, {"utf8.md", "caf\xC3\xA9"}}));
  EXPECT_EQ(push(), "No changes to push");

  // The local copy, whatever its bytes, is compared and replaced like any other.
  fake().commit("main", {{"latin.md", "\xFF\xFE"}, {"utf8.md", "caf\xC3\xA9"}});
  EXPECT_EQ(pull(), "Pulled: 1 updated, 0 created, 0 deleted");
  EXPECT_EQ(local(), (Files{{"latin.md", "\xFF\xFE"}, {"utf8.md", "caf\xC3\xA9"}}));
}

TEST_F(WorkspaceSyncTest, APushRefusesLocalFilesTheBranchCannotTake) {
  // The file "dir.md/inner.txt" makes "dir.md" a folder on the branch. Although it is no Markdown
  // file, it holds a path that a local file of that name would need.
  const std::string head =
      fake().commit("main", {{"a.md", "a"}, {"dir.md/inner.txt", "no Markdown"}}, {{"link.md", "a.md"}});
  write_local({{"a.md", "changed"},
               {"link.md", "a file here"},
               {"dir.md", "a file here"},
               {"caf\xE9.md", "a name that is not UTF-8"}});
  requests();
  // One such file stops the whole push, even though "a.md" could have gone up, and the message
  // names each of them with its reason. The byte that is not UTF-8 is shown as the replacement
  // character.
  EXPECT_EQ(push(),
            "error: Path resolution failed: cannot push caf\uFFFD.md (its name is not UTF-8 text), "
            "dir.md (a folder on the branch), link.md (a symbolic link on the branch)");
  for (const auto& r : requests()) EXPECT_THAT(r, StartsWith("GET ")) << r;
  EXPECT_EQ(fake().branch("main").head, head);
  // The local file the branch cannot name counts as ahead, as do the two in the way.
  EXPECT_EQ(status(), "ahead 4, behind 1");

  // With the three files removed, "a.md" is the only difference left. The link and the folder on
  // the branch now have nothing at their local paths, and still they are not deleted, since they
  // are not among the Markdown files a push compares.
  for (const char* taken : {"link.md", "dir.md", "caf\xE9.md"}) fs::remove(ws_ / taken);
  EXPECT_EQ(push(), "Pushed 1 changed files");
  const auto branch = fake().branch("main");
  EXPECT_EQ(branch.files, (Files{{"a.md", "changed"}, {"dir.md/inner.txt", "no Markdown"}, {"link.md", "a.md"}}));
  EXPECT_EQ(branch.modes.at("link.md"), "120000");
}

TEST_F(WorkspaceSyncTest, PullLeavesAloneWhatTheSyncCannotCarry) {
  fake().commit(
      "main",
      {{"a.md", "remote"}, {"dir.md/inner.txt", "no Markdown"}, {"folder.md", "a file"}, {"linked.md", "a file"}},
      {{"link.md", "a.md"}});
  // Just two of these may change: "a.md" is replaced and "gone.md" deleted. "link.md" and "dir.md"
  // have something other than a file at their paths on the branch, and the branch cannot hold the
  // last kind of name, so that none of these is there says nothing about a deletion.
  write_local({{"a.md", "local"},
               {"link.md", "mine"},
               {"dir.md", "mine too"},
               {"caf\xE9.md", "not UTF-8"},
               {"gone.md", "the branch lacks it"}});
  fs::create_directory(ws_ / "folder.md");
  fs::create_symlink(ws_ / "a.md", ws_ / "linked.md");
  // First come the branch's files that something here stands in the way of, then the local files
  // that the branch could not hold. The counts cover only what was really changed.
  EXPECT_EQ(pull(),
            "Pulled: 1 updated, 0 created, 1 deleted; left alone: folder.md (a folder here), "
            "linked.md (a symbolic link here), caf\uFFFD.md (its name is not UTF-8 text), "
            "dir.md (a folder on the branch), link.md (a symbolic link on the branch)");
  EXPECT_EQ(local(), (Files{{"a.md", "remote"},
                            {"link.md", "mine"},
                            {"dir.md", "mine too"},
                            {"caf\xE9.md", "not UTF-8"},
                            {"linked.md", "-> " + (ws_ / "a.md").string()}}));
  // An empty folder does not show in local(), so that it is still there is tested separately.
  EXPECT_TRUE(fs::is_directory(ws_ / "folder.md"));
}

TEST_F(WorkspaceSyncTest, APushRacedByAnotherWriterLeavesTheirCommitAtTheHead) {
  fake().commit("main", {{"a.md", "a"}});
  write_local({{"a.md", "changed"}});
  // The other commit reaches the branch after the push has read the head. The commit of the push
  // then has an outdated parent, and the last step, moving the branch, is refused.
  fake().race_next_commit("main");
  EXPECT_EQ(push(), R"(error: HTTP client error: GitHub update ref error: {"message": "Update is not a fast forward", )"
                    R"("documentation_url": "https://docs.example.invalid"})");
  const auto branch = fake().branch("main");
  EXPECT_EQ(branch.message, "Another writer");
  // Nothing of the push can be seen: "a.md" has its old content, and the other writer's file is
  // there.
  EXPECT_EQ(branch.files, (Files{{"a.md", "a"}, {"from-another-writer.md", "another writer\n"}}));
}

TEST_F(WorkspaceSyncTest, AWrongTokenOrASilentServerFailsEveryRunAndChangesNothing) {
  const std::string head = fake().commit("main", {{"a.md", "remote"}});
  write_local({{"a.md", "local"}, {"b.md", "b"}});
  auto wrong = target();
  wrong.token = "ghp_wrong";
  // The same refusal is expected from push and pull, because both begin by reading the branch and
  // end at the first answer.
  const std::string refused = R"(error: HTTP client error: GitHub API error: {"message": "Bad credentials", )"
                              R"("documentation_url": "https://docs.example.invalid"})";
  EXPECT_EQ(text(push_to_github(endpoint(), wrong)), refused);
  EXPECT_EQ(text(pull_from_github(endpoint(), wrong, note_)), refused);
  EXPECT_FALSE(get_sync_status(endpoint(), wrong));

  auto quick = endpoint();
  quick.stall_timeout = 1s;
  // The tree is the first thing a push writes here. Stalled there, it has made no commit and the
  // branch has not been touched.
  fake().stall_next("POST", "/trees");
  EXPECT_EQ(text(push_to_github(quick, target())),
            "error: HTTP client error: transfer stalled: nothing sent or received for 1000 ms");
  // The stalled download is that of "a.md", the one file that differs.
  fake().stall_next("GET", "/blobs/");
  EXPECT_EQ(text(pull_from_github(quick, target(), note_)),
            "error: HTTP client error: transfer stalled: nothing sent or received for 1000 ms");
  EXPECT_EQ(fake().branch("main").head, head);
  // "b.md" is missing on the branch, and a finished pull would have deleted it. That it is still
  // here shows that a failed download leaves the deletion undone.
  EXPECT_EQ(local(), (Files{{"a.md", "local"}, {"b.md", "b"}}));
}

TEST_F(WorkspaceSyncTest, PullWritesUpdatesAndDeletesDownloadingOnlyWhatDiffers) {
  fake().commit("main", {{"new.md", "new"},
                         {"changed.md", "remote\r\n"},
                         {"same.md", "same"},
                         {"sub/deep/c.md", "c \xff raw bytes"},
                         {"img.png", "png"}});
  // "changed.md" is updated, "new.md" and "sub/deep/c.md" are created and "only-local.md" is
  // deleted. "same.md" needs nothing, and "notes.txt" is outside the sync.
  write_local({{"changed.md", "local\n"}, {"same.md", "same"}, {"only-local.md", "x"}, {"notes.txt", "kept"}});
  ::chmod((ws_ / "changed.md").c_str(), 0600);
  requests();
  EXPECT_EQ(pull(), "Pulled: 1 updated, 2 created, 1 deleted");
  EXPECT_EQ(local(), (Files{{"new.md", "new"},
                            {"changed.md", "remote\r\n"},
                            {"same.md", "same"},
                            {"sub/deep/c.md", "c \xff raw bytes"},
                            {"notes.txt", "kept"}}));
  struct stat st;
  ASSERT_EQ(::stat((ws_ / "changed.md").c_str(), &st), 0);
  // An update keeps the permissions of the file it replaces: one that only its owner could read
  // must not become readable to others through a pull. The mask leaves out the bits for the kind
  // of file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto made = requests();
  EXPECT_EQ(made.size(), 3u + 3u);  // the head, the tree and three blobs: not same.md
  // The first three requests read the branch and its tree, so the downloads begin at index 3.
  for (std::size_t i = 3; i < made.size(); ++i) EXPECT_THAT(made[i], StartsWith("GET  blobs/"));

  // sub/deep/c.md is not UTF-8 text: what a pull wrote, the next one compares.
  EXPECT_EQ(pull(), "Pulled: 0 updated, 0 created, 0 deleted");
  fake().commit("main", {{"new.md", "new"}});
  requests();
  // Deleted are "changed.md", "same.md" and "sub/deep/c.md", the Markdown files the new commit no
  // longer has.
  EXPECT_EQ(pull(), "Pulled: 0 updated, 0 created, 3 deleted");
  EXPECT_EQ(pull(), "Pulled: 0 updated, 0 created, 0 deleted");
  EXPECT_EQ(local(), (Files{{"new.md", "new"}, {"notes.txt", "kept"}}));
  // Deleting needs no content, so neither of the two pulls downloads anything.
  for (const auto& r : requests()) EXPECT_THAT(r, ::testing::Not(HasSubstr("blobs/"))) << r;
}

// A name as long as a folder takes is written like any other, updates included.
TEST_F(WorkspaceSyncTest, PullWritesTheLongestNamesAFolderTakes) {
  // 252 characters and ".md" make 255 bytes, the longest name common Linux file systems take. An
  // update that wrote first to a name made longer by a suffix would fail here.
  const std::string longest = std::string(252, 'n') + ".md";
  const std::string shorter = "sub/" + std::string(235, 's') + ".md";
  fake().commit("main", {{longest, "one"}, {shorter, "two"}, {"a.md", "a"}});
  EXPECT_EQ(pull(), "Pulled: 0 updated, 3 created, 0 deleted");
  // The first pull created the file; this commit changes its content so that the second has to
  // replace a file that already exists under the longest name.
  fake().commit("main", {{longest, "one, changed"}, {shorter, "two"}, {"a.md", "a"}});
  EXPECT_EQ(pull(), "Pulled: 1 updated, 0 created, 0 deleted");
  EXPECT_EQ(local(), (Files{{longest, "one, changed"}, {shorter, "two"}, {"a.md", "a"}}));
}

TEST_F(WorkspaceSyncTest, PullNeverWritesOutsideTheWorkspaceNorThroughALink) {
  write_file(outside_ / "victim.md", "outside");
  write_local({{"a.md", "a"}, {"keep.md", "local only"}});
  // Three links prepare the ways out of a plain path: a folder link that leads outside, a file
  // link within the workspace and a file link to a file outside.
  fs::create_directory_symlink(outside_, ws_ / "escape");
  fs::create_symlink(ws_ / "a.md", ws_ / "inner-link.md");
  fs::create_symlink(outside_ / "victim.md", ws_ / "outer-link.md");
  fake().commit_listing("main", {{"../x.md", "100644", "blob", "up"},
                                 {"/abs.md", "100644", "blob", "root"},
                                 {"escape/victim.md", "100644", "blob", "through a link"},
                                 {"escape/new.md", "100644", "blob", "through a link"},
                                 {"inner-link.md", "100644", "blob", "over a link"},
                                 {"outer-link.md", "100644", "blob", "over a link"},
                                 {"link.md", "120000", "blob", "/etc/passwd"},
                                 {"dir.md", "040000", "tree", ""},
                                 {"Wait....md", "100644", "blob", "an ellipsis"},
                                 {"keep.md", "100644", "blob", "local only"},
                                 {"a.md", "100644", "blob", "a"}});
  // Only "Wait....md" is written. The two entries below "escape" would pass through the folder
  // link and are skipped without a word, while the two file links are named as left alone.
  EXPECT_EQ(pull(),
            "Pulled: 0 updated, 1 created, 0 deleted; left alone: inner-link.md (a symbolic link here), "
            "outer-link.md (a symbolic link here)");
  EXPECT_EQ(local(), (Files{{"a.md", "a"},
                            {"keep.md", "local only"},
                            {"Wait....md", "an ellipsis"},
                            {"escape", "-> " + outside_.string()},
                            {"inner-link.md", "-> " + (ws_ / "a.md").string()},
                            {"outer-link.md", "-> " + (outside_ / "victim.md").string()}}));
  // Writing through the folder link would have changed "victim.md" or added "new.md" here, and
  // writing through "outer-link.md" would have changed "victim.md" as well.
  EXPECT_EQ(tree_of(outside_), (Files{{"victim.md", "outside"}}));
  // "../x.md" taken from the workspace folder would land here, right beside it.
  EXPECT_FALSE(fs::exists(dir_.path() / "x.md"));

  // A truncated listing fails before anything local changes.
  fake().commit_listing("main", {{"other.md", "100644", "blob", "x"}}, /*truncated=*/true);
  // The listing has one file and says it is incomplete. Taken as complete, it would have the pull
  // delete "keep.md" and the others that it does not name.
  EXPECT_EQ(pull(), "error: HTTP client error: GitHub tree listing is truncated");
  EXPECT_EQ(status(), "error: HTTP client error: GitHub tree listing is truncated");
  EXPECT_TRUE(fs::exists(ws_ / "keep.md"));
}

TEST_F(WorkspaceSyncTest, PullThroughALinkedRootAndIntoAFileWhereAFolderMustGo) {
  fake().commit("main", {{"a.md", "a"}, {"sub/b.md", "b"}});
  // A workspace that is itself a link is followed, since the user chose it; links inside the
  // workspace are not written through.
  fs::create_directory_symlink(ws_, dir_.path() / "ws-link");
  auto linked = target();
  linked.workspace = dir_.path() / "ws-link";
  EXPECT_EQ(text(pull_from_github(endpoint(), linked, note_)), "Pulled: 0 updated, 2 created, 0 deleted");
  fake().commit("main", {{"a.md", "a2"}, {"sub/b.md", "b"}});
  // The second pull goes through the linked root again, this time to replace a file rather than to
  // create one.
  EXPECT_EQ(text(pull_from_github(endpoint(), linked, note_)), "Pulled: 1 updated, 0 created, 0 deleted");

  // The folder the branch needs is a file here: the pull ends with the system's error,
  // keeping what it wrote before.
  fs::remove_all(ws_ / "sub");
  write_file(ws_ / "sub", "a file");
  fake().commit("main", {{"a.md", "a3"}, {"sub/b.md", "b"}});
  EXPECT_EQ(pull(), "error: IO error: Not a directory");
  // "a.md" comes before "sub/b.md" and was already written when the folder could not be made. The
  // pull does not take it back.
  EXPECT_EQ(read_file(ws_ / "a.md"), "a3");
}

// A pull cut short leaves the files it did not reach at their older content: until a
// pull finishes, a push refuses (it would send them back over the branch) and status
// says so. The note is written before the first file, so a pull that cannot write it
// changes nothing.
TEST_F(WorkspaceSyncTest, APullThatDidNotFinishHoldsUpPushesUntilOneDoes) {
  SyncSettings settings{.workspace_dir = ws_};
  settings.sync.provider = "github";
  settings.sync.github_repo = "acc/notes";
  settings.sync.github_branch = "main";
  settings.sync.github_token = kToken;
  const Files older = {{"a.md", "a1"}, {"b.md", "b1"}, {"c.md", "c1"}};
  const Files newer = {{"a.md", "a2"}, {"b.md", "b2"}, {"c.md", "c2"}};
  fake().commit("main", older);
  write_local(older);
  // The local files match the commit before this one, so the pull has three files to update, one
  // after the other.
  const std::string head = fake().commit("main", newer);

  PullNote unwritable(dir_.path() / "no-such-folder");
  // The folder for the note does not exist, so the pull fails at writing it, before any file of
  // the workspace is touched.
  EXPECT_THAT(sync_pull(endpoint(), settings, unwritable).error(), StartsWith("IO error: "));
  EXPECT_EQ(local(), older);

  // Makes the download of the second file fail, picked out by its blob id. The pull breaks off in
  // the middle: "a.md" is new, "b.md" failed and "c.md" was not reached.
  fake().answer_next("GET", "/blobs/" + github::git_blob_id("b2", github::ObjectFormat::Sha1), 500, "down");
  EXPECT_EQ(sync_pull(endpoint(), settings, note_), std::unexpected("HTTP client error: GitHub API error: down"));
  EXPECT_EQ(local(), (Files{{"a.md", "a2"}, {"b.md", "b1"}, {"c.md", "c1"}}));
  requests();
  EXPECT_EQ(sync_push(endpoint(), settings, note_), std::unexpected(std::string(kUnfinishedPull)));
  // The refusal comes from the note alone, before even a read of the branch.
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(fake().branch("main").head, head);
  // The note outlives the program run that wrote it.
  EXPECT_EQ(sync_status(endpoint(), settings, PullNote(dir_.path()))->last_sync_result, kUnfinishedPull);

  // Two updates and not three: "a.md" already has the new content from the pull that broke off, so
  // the repeat fetches just the rest.
  EXPECT_EQ(sync_pull(endpoint(), settings, note_), "Pulled: 2 updated, 0 created, 0 deleted");
  // Equal to a status with nothing but enabled set, so the last result is empty again and both
  // counts are zero.
  EXPECT_EQ(sync_status(endpoint(), settings, note_), (SyncStatus{.enabled = true}));
  EXPECT_EQ(sync_push(endpoint(), settings, note_), "No changes to push");
  EXPECT_EQ(fake().branch("main").files, newer);
}

// The sync settings of a workspace, a repository and a branch, and what a status
// gives as the last result with `note` (or its failure).
class PullNoteTest : public WorkspaceSyncTest {
 protected:
  static SyncSettings settings_for(const fs::path& workspace, const std::string& repo, const std::string& branch) {
    SyncSettings settings{.workspace_dir = workspace};
    settings.sync.provider = "github";
    settings.sync.github_repo = repo;
    settings.sync.github_branch = branch;
    settings.sync.github_token = kToken;
    return settings;
  }
  // A failed status is turned into text, so an empty result can only mean that the status
  // succeeded and had nothing to report.
  std::optional<std::string> last_result(const SyncSettings& settings, const PullNote& note) {
    auto status = sync_status(endpoint(), settings, note);
    return status ? status->last_sync_result : "status failed: " + status.error();
  }
  static std::expected<std::string, std::string> refused() { return std::unexpected(std::string(kUnfinishedPull)); }
};

// The note says what the unfinished pull was of: a push of that workspace, repository
// and branch waits for a pull of its own to finish, however the settings spell them;
// a push of another target goes ahead, and a pull of another target leaves the note.
TEST_F(PullNoteTest, AnUnfinishedPullHoldsUpOnlyThePushesOfItsOwnTarget) {
  const fs::path other_ws = dir_.path() / "other ws";
  fs::create_directories(other_ws);
  fs::create_directory_symlink(ws_, dir_.path() / "ws-link");
  const SyncSettings pulled = settings_for(ws_, "acc/notes", "main");
  const SyncSettings other_branch = settings_for(ws_, "acc/notes", "drafts");
  fake().commit("main", {{"a.md", "a1"}, {"b.md", "b1"}});
  // The local files hold the older state of main, and the commit below puts both of them behind.
  write_local({{"a.md", "a1"}, {"b.md", "b1"}});
  const std::string head = fake().commit("main", {{"a.md", "a2"}, {"b.md", "b2"}});
  fake().commit("drafts", {{"d.md", "d"}});
  fake().answer_next("GET", "/blobs/" + github::git_blob_id("b2", github::ObjectFormat::Sha1), 500, "down");
  // The failure is asserted because the rest of the test depends on the note it leaves. "a.md" is
  // now at "a2" and "b.md" still at "b1".
  ASSERT_FALSE(sync_pull(endpoint(), pulled, note_));

  // The same target spelled in three ways: the plain one, through a link and with the web address,
  // and with slashes at the end and the bare host. The comparison must see past these, or another
  // spelling would let the push through.
  const SyncSettings spelled[] = {pulled, settings_for(dir_.path() / "ws-link", "https://github.com/acc/notes", "main"),
                                  settings_for(ws_.string() + "/", "github.com/acc/notes/", "main")};
  for (const SyncSettings& same : spelled) {
    SCOPED_TRACE(same.workspace_dir->string() + " " + *same.sync.github_repo);
    // The note is tested through both of its uses: the push is refused, and the status gives the
    // reason as its last result.
    EXPECT_EQ(sync_push(endpoint(), same, note_), refused());
    EXPECT_EQ(last_result(same, note_), kUnfinishedPull);
  }
  EXPECT_EQ(fake().branch("main").head, head);
  // GitHub's names do not depend on case; branch names do.
  EXPECT_TRUE(note_.unfinished(ws_, "https://github.com/ACC/Notes", "main"));
  // Git tells branches apart by case, so "Main" is another target, although the repository is the
  // same.
  EXPECT_FALSE(note_.unfinished(ws_, "acc/notes", "Main"));
  EXPECT_EQ(last_result(settings_for(other_ws, "acc/notes", "main"), note_), std::nullopt);
  EXPECT_EQ(last_result(other_branch, note_), std::nullopt);
  // The local "a.md" and "b.md" go to the other branch, and its "d.md", which is missing here, is
  // deleted.
  EXPECT_EQ(sync_push(endpoint(), other_branch, note_), "Pushed 2 changed files, deleted 1 files");
  // Pulls the two files just pushed into the other workspace. This pull finishes, but its target
  // is another one, so the note of the first pull has to survive it.
  EXPECT_EQ(sync_pull(endpoint(), settings_for(other_ws, "acc/notes", "drafts"), note_),
            "Pulled: 0 updated, 2 created, 0 deleted");
  // Still held, also for the next run of the program.
  EXPECT_EQ(sync_push(endpoint(), pulled, PullNote(dir_.path())), refused());
  EXPECT_EQ(last_result(other_branch, PullNote(dir_.path())), std::nullopt);

  // Only "b.md" was still old. Finishing this pull is what releases the target.
  EXPECT_EQ(sync_pull(endpoint(), pulled, note_), "Pulled: 1 updated, 0 created, 0 deleted");
  EXPECT_EQ(sync_push(endpoint(), pulled, note_), "No changes to push");
  // When no unfinished pull is left, the file is removed rather than kept with an empty list.
  EXPECT_FALSE(fs::exists(dir_.path() / "unfinished-pull.json"));
}

// A note as an earlier version wrote it names one target. A note that cannot be read
// could name any: every push waits, until a pull finishes.
TEST_F(PullNoteTest, ANoteOfAnEarlierVersionOrOneThatCannotBeRead) {
  const SyncSettings main = settings_for(ws_, "acc/notes", "main");
  const SyncSettings drafts = settings_for(ws_, "acc/notes", "drafts");
  fake().commit("main", {{"a.md", "a"}});
  fake().commit("drafts", {{"d.md", "d"}});
  // Kept in a folder of its own, so that this note does not affect the runs below that use note_.
  const fs::path earlier = dir_.path() / "earlier";
  write_file(earlier / "unfinished-pull.json",
             R"({"workspace":")" + ws_.string() + R"(","repo":"acc/notes","branch":"main","startedAt":"x"})");
  EXPECT_EQ(last_result(main, PullNote(earlier)), kUnfinishedPull);
  EXPECT_EQ(last_result(drafts, PullNote(earlier)), std::nullopt);

  // This one lies where note_ looks. Since its target cannot be read, even a push to "drafts",
  // which no pull has touched, has to wait.
  write_file(dir_.path() / "unfinished-pull.json", "{not json");
  EXPECT_EQ(sync_push(endpoint(), drafts, note_), refused());
  EXPECT_EQ(last_result(main, note_), kUnfinishedPull);
  EXPECT_EQ(sync_pull(endpoint(), drafts, note_), "Pulled: 0 updated, 1 created, 0 deleted");
  EXPECT_EQ(sync_push(endpoint(), drafts, note_), "No changes to push");
  // The pull that finished was of "drafts", yet "main" is free too: an unreadable note names no
  // target that could be kept, so the whole note goes.
  EXPECT_EQ(last_result(main, note_), std::nullopt);
}

TEST_F(WorkspaceSyncTest, TheSettingsAreTestedInOrderBeforeAnythingIsSent) {
  SyncSettings settings;
  // The provider is compared exactly, so this spelling counts as not configured. Status then
  // reports a disabled sync and no error, while push and pull, which were asked to do something,
  // fail.
  settings.sync.provider = "GitHub";
  EXPECT_EQ(sync_status(endpoint(), settings, note_), SyncStatus{});
  EXPECT_EQ(sync_push(endpoint(), settings, note_), std::unexpected("Workspace sync provider is not configured"));
  EXPECT_EQ(sync_pull(endpoint(), settings, note_), std::unexpected("Workspace sync provider is not configured"));

  struct Case {
    std::function<void(SyncSettings&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[](SyncSettings&) {}, "GitHub repo not configured"},
      {[](SyncSettings& s) { s.sync.github_repo = "acc/notes"; }, "GitHub token not configured"},
      {[](SyncSettings& s) { s.sync.github_token = kToken; }, "Workspace not selected"},
  };
  settings.sync.provider = "github";
  // The rows build on each other, since each change is made to the same settings. The first
  // changes nothing and finds the repository missing, the second adds it and finds the token
  // missing, the third adds that and finds no workspace. Each error therefore also proves that the
  // earlier tests passed.
  for (const auto& c : cases) {
    c.change(settings);
    EXPECT_EQ(sync_status(endpoint(), settings, note_), std::unexpected(c.error));
    EXPECT_EQ(sync_push(endpoint(), settings, note_), std::unexpected(c.error));
    EXPECT_EQ(sync_pull(endpoint(), settings, note_), std::unexpected(c.error));
  }
  EXPECT_TRUE(requests().empty());

  // No branch is "master"; an empty one is used as it is.
  fake().commit("master", {{"a.md", "a"}});
  settings.workspace_dir = ws_;
  settings.sync.github_branch = std::nullopt;
  auto counted = sync_status(endpoint(), settings, note_);
  ASSERT_TRUE(counted) << counted.error();
  // The workspace is empty and the branch has one file, which gives the one behind.
  EXPECT_EQ(*counted, (SyncStatus{.enabled = true, .ahead = 0, .behind = 1}));
  settings.sync.github_branch = "";
  EXPECT_THAT(sync_status(endpoint(), settings, note_).error(), StartsWith("HTTP client error: GitHub API error: "));
  // Three requests belong to the missing branch, read as "master". The fourth is for the empty
  // name, which is sent without a replacement, and its error answer ends the run.
  EXPECT_THAT(requests(), ElementsAre("GET  ref/heads/master", StartsWith("GET  commits/"), StartsWith("GET  trees/"),
                                      "GET  ref/heads/"));
}

TEST_F(WorkspaceSyncTest, ASettingsCopyIsTakenUnderTheMutex) {
  infra::config::AppConfig config;
  config.workspace_dir = ws_;
  config.workspace_sync.provider = "github";
  config.workspace_sync.github_token = kToken;
  base::Poisonable<infra::config::AppConfig> settings(config);
  // The result is a copy that stays valid after the lock is released, so a sync can run on it
  // without holding up others that need the settings.
  auto copy = snapshot_settings(settings);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->workspace_dir, ws_);
  EXPECT_EQ(copy->sync, config.workspace_sync);

  try {
    // The exception leaves the block while the guard is held. The guard is destroyed during the
    // unwinding, and that marks the settings as poisoned.
    auto guard = settings.lock();
    throw std::runtime_error("a task failed inside");
  } catch (const std::runtime_error&) {
  }
  // The snapshot reports the poisoned lock as an error and does not throw, and it gives out no
  // settings that the failed task may have left half changed.
  EXPECT_EQ(snapshot_settings(settings), std::unexpected("poisoned lock: another task failed inside"));
}

}  // namespace
}  // namespace postwren::workspace_sync
