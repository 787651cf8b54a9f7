// The editor's recovery copies through the JSON-lines channel of `postwren --headless`:
// kept whole or by the editor's changes over a file or a copy, listed without bodies,
// read, discarded, moved with a renamed article, named by a normalised path, refused
// where no save could write them or they are too large, and kept and offered when
// their workspace folder is gone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/workspace_channel.hpp"
#include "test_support/files.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class RecoveryChannel : public test_support::WorkspaceChannel {
 protected:
  static Json copy(const std::string& relative_path, const std::string& body, Json read_from = nullptr) {
    return {{"relativePath", relative_path},
            {"fields", {{"title", "Kept"}, {"tags", "a, b"}}},
            {"body", body},
            {"readFrom", std::move(read_from)}};
  }
  // The same, for an article of the workspace `folder`.
  static Json copy_in(const fs::path& folder, const std::string& relative_path, const std::string& body) {
    Json out = copy(relative_path, body);
    out["workspace"] = folder.string();
    return out;
  }
  // Changes over `base` ({"revision": n} or {"file": state}) in place of a body.
  static Json changes(const std::string& relative_path, Json base, Json edits) {
    Json out = copy(relative_path, "");
    out.erase("body");
    out["base"] = std::move(base);
    out["changes"] = std::move(edits);
    return out;
  }
  // "path: body" of each copy listed, newest first, read one by one.
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const auto& c : ok("list_recovery_copies")) {
      EXPECT_FALSE(c.contains("body"));
      const Json read = ok("read_recovery_copy", {{"workspace", c["workspace"]}, {"relativePath", c["relativePath"]}});
      out.push_back(c["relativePath"].get<std::string>() + ": " + read["body"].get<std::string>());
    }
    return out;
  }
  std::uint64_t kept(const Json& args) { return ok("keep_recovery_copy", args)["revision"].get<std::uint64_t>(); }
  void use(const fs::path& folder) { ok("set_workspace", {{"path", folder.string()}}); }
};

TEST_F(RecoveryChannel, ACopyIsKeptForItsWorkspaceUntilDiscarded) {
  EXPECT_EQ(err("keep_recovery_copy", copy("a.md", "typed")), "Workspace not selected");
  EXPECT_EQ(ok("list_recovery_copies"), Json::array());

  use(ws_);
  // Kept as sent (an object's keys come back in byte order, as every argument's do).
  const Json read_from = {{"digest", "ab12"}, {"modifiedAt", 1714557600123}, {"size", 12}};
  kept(copy("notes/a.md", "typed first", read_from));
  kept(copy("notes/a.md", "typed on", read_from));
  const Json listed = ok("list_recovery_copies");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["workspace"], ws_.string());
  EXPECT_EQ(listed[0]["relativePath"], "notes/a.md");
  EXPECT_EQ(listed[0]["fields"], (Json{{"tags", "a, b"}, {"title", "Kept"}}));
  EXPECT_EQ(listed[0]["readFrom"], read_from);
  EXPECT_EQ(listed[0]["workspaceGone"], false);
  EXPECT_TRUE(listed[0]["keptAt"].get<std::string>().ends_with("Z"));
  EXPECT_EQ(bodies(), std::vector<std::string>{"notes/a.md: typed on"});

  // Reached through a link to it, the workspace is the same folder with the same copies.
  fs::create_directory_symlink(ws_, home.path() / "link to ws");
  use(home.path() / "link to ws");
  EXPECT_EQ(bodies(), std::vector<std::string>{"notes/a.md: typed on"});
  // Another workspace has none of them.
  use(outside_);
  EXPECT_TRUE(bodies().empty());
  kept(copy("a.md", "outside"));

  use(ws_);
  ok("discard_recovery_copy", {{"relativePath", "notes/a.md"}});
  ok("discard_recovery_copy", {{"relativePath", "notes/a.md"}});
  EXPECT_TRUE(bodies().empty());
  EXPECT_EQ(err("read_recovery_copy", {{"relativePath", "notes/a.md"}}), "no recovery copy of notes/a.md");
  use(outside_);
  EXPECT_EQ(bodies(), std::vector<std::string>{"a.md: outside"});
}

// The editor sends what changed since what the back end holds: the article's file as
// the editor read it, or the copy it kept last. Positions count UTF-16 units.
TEST_F(RecoveryChannel, ChangesBuildOnTheFileAsReadOrOnTheCopyKept) {
  use(ws_);
  test_support::write_file(ws_ / "a.md", "---\ntitle: A\n---\nBody é 😀 end\n");
  const Json opened = ok("open_article", {{"relativePath", "a.md"}});
  ASSERT_EQ(opened["article"]["content"], "Body é 😀 end\n");
  const Json file = {{"file", opened["readFrom"]}};

  const std::uint64_t first = kept(changes("a.md", file, Json::array({Json::array({7, 9, "smile"})})));
  EXPECT_EQ(bodies(), std::vector<std::string>{"a.md: Body é smile end\n"});
  const std::uint64_t second = kept(changes("a.md", {{"revision", first}}, Json::array({Json::array({0, 4, "Text"})})));
  EXPECT_GT(second, first);
  EXPECT_EQ(bodies(), std::vector<std::string>{"a.md: Text é smile end\n"});

  // What does not build on what the back end holds is refused as out of step; the page
  // then sends the whole text.
  const std::string out_of_step = "recovery copy out of step: ";
  EXPECT_TRUE(err("keep_recovery_copy", changes("a.md", {{"revision", first}}, Json::array()))
                  .starts_with(out_of_step + "the copy kept is not the one"));
  EXPECT_TRUE(
      err("keep_recovery_copy", changes("a.md", {{"revision", second}}, Json::array({Json::array({90, 91, ""})})))
          .starts_with(out_of_step));
  test_support::write_file(ws_ / "a.md", "---\ntitle: A\n---\nChanged by another program\n");
  EXPECT_TRUE(err("keep_recovery_copy", changes("a.md", file, Json::array()))
                  .starts_with(out_of_step + "the article's file is not the one the editor read"));
  EXPECT_TRUE(err("keep_recovery_copy", changes("gone.md", file, Json::array())).starts_with(out_of_step));
  EXPECT_EQ(bodies(), std::vector<std::string>{"a.md: Text é smile end\n"});
  EXPECT_EQ(err("keep_recovery_copy", changes("a.md", Json::object(), Json::array())),
            "recovery copy refused: the base names neither a file nor a revision");
}

// A copy is named by its article's path in one spelling, and what no save could write
// by its name is refused. What stands at the article's place on disk refuses nothing:
// a folder or a link put there under an open article leaves its text a copy.
TEST_F(RecoveryChannel, PathsAreNormalisedAndWhatNoSaveCouldWriteIsRefused) {
  use(ws_);
  for (const std::string spelling : {"./a.md", ".//a.md", "a.md/", "a.md"}) kept(copy(spelling, "one article"));
  kept(copy("sub/./b.md", "another"));
  EXPECT_EQ(bodies(), (std::vector<std::string>{"sub/b.md: another", "a.md: one article"}));
  ok("discard_recovery_copy", {{"relativePath", "./a.md"}});
  EXPECT_EQ(bodies(), std::vector<std::string>{"sub/b.md: another"});

  fs::create_directories(ws_ / "sub" / "folder");
  fs::create_directory_symlink(outside_, ws_ / "escape");
  const std::pair<std::string, std::string> refused[] = {
      {"", "Path resolution failed: invalid relative path"},
      {".", "Path resolution failed: invalid relative path"},
      {"../a.md", "Path resolution failed: invalid relative path"},
      {"/etc/a.md", "Path resolution failed: invalid relative path"},
      {std::string(300, 'n') + ".md",
       "recovery copy refused: a name in " + std::string(300, 'n') + ".md is longer than 255 bytes"},
  };
  for (const auto& [path, message] : refused) EXPECT_EQ(err("keep_recovery_copy", copy(path, "x")), message) << path;
  std::string deep;
  while (deep.size() < 4100) deep += std::string(99, 'd') + "/";
  EXPECT_TRUE(err("keep_recovery_copy", copy(deep + "a.md", "x")).starts_with("recovery copy refused: the path of "));
  EXPECT_EQ(bodies(), std::vector<std::string>{"sub/b.md: another"});

  kept(copy("sub/folder", "a folder took its place"));
  kept(copy("escape/a.md", "a link took its folder's place"));
  EXPECT_EQ(bodies(), (std::vector<std::string>{"escape/a.md: a link took its folder's place",
                                                "sub/folder: a folder took its place", "sub/b.md: another"}));
  EXPECT_TRUE(fs::is_empty(outside_));
}

TEST_F(RecoveryChannel, OversizedCopiesAreRefused) {
  use(ws_);
  Json many = copy("a.md", "x");
  for (int i = 0; i <= 32; ++i) many["fields"]["f" + std::to_string(i)] = "";
  Json long_field = copy("a.md", "x");
  long_field["fields"]["summary"] = std::string(256 << 10, 's');
  const std::pair<Json, std::string> oversized[] = {
      {copy("a.md", std::string((20 << 20) + 1, 'b')), "recovery copy refused: the body is larger than 20971520 bytes"},
      {many, "recovery copy refused: more than 32 fields"},
      {long_field, "recovery copy refused: the field `summary` is larger than 262144 bytes"},
      {copy("a.md", "x", Json{{"digest", std::string(64 << 10, 'd')}}),
       "recovery copy refused: `readFrom` is larger than 65536 bytes"},
  };
  for (const auto& [args, message] : oversized) EXPECT_EQ(err("keep_recovery_copy", args), message);
  EXPECT_TRUE(bodies().empty());

  // The largest article the editor opens fits, also when its file is not there (yet).
  const std::string body(20 << 20, 'w');
  kept(copy("new folder/big.md", body));
  const Json listed = ok("list_recovery_copies");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(ok("read_recovery_copy", {{"relativePath", "new folder/big.md"}})["body"], body);
}

// Keeping a copy never needs its workspace folder: the folder moved away, the copy is
// still kept, read and discarded, and offered in whatever workspace is chosen next,
// with its old place named.
TEST_F(RecoveryChannel, CopiesOfAWorkspaceWhoseFolderIsGoneAreKeptAndOffered) {
  use(ws_);
  kept(copy("notes/a.md", "before the move"));
  fs::rename(ws_, home.path() / "moved ws");
  kept(copy_in(ws_, "notes/a.md", "after the move"));
  kept(copy_in(ws_, "b.md", "another"));
  EXPECT_EQ(bodies(), (std::vector<std::string>{"b.md: another", "notes/a.md: after the move"}));

  use(outside_);
  const Json listed = ok("list_recovery_copies");
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& c : listed) {
    EXPECT_EQ(c["workspace"], ws_.string());
    EXPECT_EQ(c["workspaceGone"], true);
  }
  ok("discard_recovery_copy", {{"workspace", ws_.string()}, {"relativePath", "b.md"}});
  EXPECT_EQ(bodies(), std::vector<std::string>{"notes/a.md: after the move"});
  // The folder back in its place: its copies are its own again, no longer offered
  // elsewhere.
  fs::rename(home.path() / "moved ws", ws_);
  EXPECT_TRUE(bodies().empty());
  use(ws_);
  EXPECT_EQ(ok("list_recovery_copies")[0]["workspaceGone"], false);
}

// Discarding a copy touches only the recovery folder: a link put in place of the
// article's folder does not keep it from going.
TEST_F(RecoveryChannel, ACopyWhoseFolderNowLeadsOutOfTheWorkspaceCanBeDiscarded) {
  use(ws_);
  kept(copy("notes/a.md", "typed"));
  fs::create_directory_symlink(outside_, ws_ / "notes");
  ok("discard_recovery_copy", {{"relativePath", "notes/a.md"}});
  EXPECT_TRUE(bodies().empty());
}

// Renamed with unsaved text, an article's copy goes with it at once, at the revision
// the editor's next changes build on.
TEST_F(RecoveryChannel, ACopyFollowsItsRenamedArticle) {
  use(ws_);
  test_support::write_file(ws_ / "a.md", "# A\n");
  const std::uint64_t revision = kept(copy("a.md", "# A\nunsaved"));
  ok("rename_article", {{"fromRelativePath", "a.md"}, {"toRelativePath", "notes/b.md"}});
  const Json listed = ok("list_recovery_copies");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["relativePath"], "notes/b.md");
  EXPECT_EQ(listed[0]["revision"], revision);
  kept(changes("notes/b.md", {{"revision", revision}}, Json::array({Json::array({11, 11, " and on"})})));
  EXPECT_EQ(bodies(), std::vector<std::string>{"notes/b.md: # A\nunsaved and on"});
}

TEST_F(RecoveryChannel, CopiesLiveInAPrivateFolderOfTheDataFolder) {
  use(ws_);
  kept(copy("a.md", "private text"));
  const fs::path folder = data_dir() / "recovery";
  ASSERT_TRUE(fs::is_directory(folder));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  bool found = false;
  for (const auto& file : fs::directory_iterator(folder)) {
    ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file.path();
    found = found || test_support::read_file(file.path()).find("private text") != std::string::npos;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace postwren
