// The editor's recovery copies through the JSON-lines channel of `postwren --headless`:
// kept, listed, discarded, refused when their path leaves the workspace or they are too
// large.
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
  // The bodies of the workspace's copies, newest first.
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const auto& c : ok("list_recovery_copies"))
      out.push_back(c["relativePath"].get<std::string>() + ": " + c["body"].get<std::string>());
    return out;
  }
  void use(const fs::path& folder) { ok("set_workspace", {{"path", folder.string()}}); }
};

TEST_F(RecoveryChannel, ACopyIsKeptForItsWorkspaceUntilDiscarded) {
  EXPECT_EQ(err("keep_recovery_copy", copy("a.md", "typed")), "Workspace not selected");
  EXPECT_EQ(ok("list_recovery_copies"), Json::array());

  use(ws_);
  // Kept as sent (an object's keys come back in byte order, as every argument's do).
  const Json read_from = {{"digest", "ab12"}, {"modifiedAt", 1714557600123}, {"size", 12}};
  ok("keep_recovery_copy", copy("notes/a.md", "typed first", read_from));
  ok("keep_recovery_copy", copy("notes/a.md", "typed on", read_from));
  const Json listed = ok("list_recovery_copies");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["workspace"], fs::canonical(ws_).string());
  EXPECT_EQ(listed[0]["relativePath"], "notes/a.md");
  EXPECT_EQ(listed[0]["fields"], (Json{{"tags", "a, b"}, {"title", "Kept"}}));
  EXPECT_EQ(listed[0]["body"], "typed on");
  EXPECT_EQ(listed[0]["readFrom"], read_from);
  EXPECT_TRUE(listed[0]["keptAt"].get<std::string>().ends_with("Z"));

  // Reached through a link to it, the workspace is the same folder with the same copies.
  fs::create_directory_symlink(ws_, home.path() / "link to ws");
  use(home.path() / "link to ws");
  EXPECT_EQ(bodies(), std::vector<std::string>{"notes/a.md: typed on"});
  // Another workspace has none of them.
  use(outside_);
  EXPECT_TRUE(bodies().empty());
  ok("keep_recovery_copy", copy("a.md", "outside"));

  use(ws_);
  ok("discard_recovery_copy", {{"relativePath", "notes/a.md"}});
  ok("discard_recovery_copy", {{"relativePath", "notes/a.md"}});
  EXPECT_TRUE(bodies().empty());
  use(outside_);
  EXPECT_EQ(bodies(), std::vector<std::string>{"a.md: outside"});
}

TEST_F(RecoveryChannel, CopiesLiveInAPrivateFolderOfTheDataFolder) {
  use(ws_);
  ok("keep_recovery_copy", copy("a.md", "private text"));
  const fs::path folder = data_dir() / "recovery";
  ASSERT_TRUE(fs::is_directory(folder));
  std::vector<fs::path> files(fs::directory_iterator(folder), {});
  ASSERT_EQ(files.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(test_support::read_file(files[0]).find("private text"), std::string::npos);
}

// The path of a copy passes the checks of every article command, the article's file
// need not exist (it may have gone meanwhile), and what a page sends has bounds.
TEST_F(RecoveryChannel, PathsThatLeaveTheWorkspaceAndOversizedCopiesAreRefused) {
  use(ws_);
  fs::create_directory_symlink(outside_, ws_ / "escape");
  const std::pair<std::string, std::string> paths[] = {
      {"", "Path resolution failed: invalid relative path"},
      {"../a.md", "Path resolution failed: invalid relative path"},
      {"/etc/a.md", "Path resolution failed: invalid relative path"},
      {"escape/a.md", "Path resolution failed: path escapes workspace"},
  };
  for (const auto& [path, message] : paths) {
    EXPECT_EQ(err("keep_recovery_copy", copy(path, "x")), message) << path;
    EXPECT_EQ(err("discard_recovery_copy", {{"relativePath", path}}), message) << path;
  }

  Json many = copy("a.md", "x");
  for (int i = 0; i <= 32; ++i) many["fields"]["f" + std::to_string(i)] = "";
  Json long_field = copy("a.md", "x");
  long_field["fields"]["summary"] = std::string(256 << 10, 's');
  const std::pair<Json, std::string> oversized[] = {
      {copy("a.md", std::string((16 << 20) + 1, 'b')), "recovery copy refused: the body is larger than 16777216 bytes"},
      {many, "recovery copy refused: more than 32 fields"},
      {long_field, "recovery copy refused: the field `summary` is larger than 262144 bytes"},
      {copy("a.md", "x", Json{{"digest", std::string(64 << 10, 'd')}}),
       "recovery copy refused: `readFrom` is larger than 65536 bytes"},
  };
  for (const auto& [args, message] : oversized) EXPECT_EQ(err("keep_recovery_copy", args), message);
  EXPECT_TRUE(bodies().empty());

  // A 5 MB article with its fields fits, also when its file is not there (yet).
  const std::string body(5 << 20, 'w');
  ok("keep_recovery_copy", copy("new folder/big.md", body));
  const Json listed = ok("list_recovery_copies");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["body"], body);
}

}  // namespace
}  // namespace postwren
