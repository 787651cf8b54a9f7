/*
 * Checks how a plugin id and a relative path become file contents, a digest or an open file, and
 * which requests are refused on the way. The fixture lays out real folders, links and a pipe under
 * a temporary data folder, and the tests compare contents or exact error texts against them.
 * Direct reads accept any path that ends inside the plugin's folder, hidden files included. Route
 * paths first split off the id and are stricter, refusing every component that begins with a dot.
 * The digest function is held to the same boundary as direct reads.
 */
#include "plugin/plugin_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/digest.hpp"
#include "plugin_fixture.hpp"
#include "test_support/headless_app.hpp"

namespace postwren::plugin::plugin_files {
namespace {

using namespace std::string_literals;
using test::write_file;
using test::write_plugin;

// demo, other and demo-2 installed side by side, with files that must not be served
// beside them.
class PluginFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_plugin(plugins_, "demo");
    write_plugin(plugins_, "other");
    // This folder's path begins with the text of demo's path, so a containment check that compared
    // plain strings instead of whole components would let it through.
    write_plugin(plugins_, "demo-2");
    write_file(demo_ / "assets" / "config.json", R"({"k":1})");
    write_file(demo_ / ".git" / "config", "[remote] url = https://token@host/x");
    write_file(demo_ / "assets" / ".env", "SECRET=1");
    write_file(demo_ / "empty.js", "");
    std::filesystem::create_directories(demo_ / "folder");
    // Opening a pipe for reading normally blocks until a writer appears. If the code under test
    // did that, the tests using it would hang instead of failing.
    ASSERT_EQ(::mkfifo((demo_ / "pipe").c_str(), 0644), 0);
    write_file(secret_, "outside");
    // Two links inside the same folder, one leading out and one staying in. Together they show
    // that the decision rests on where a link ends, not on its being a link.
    std::filesystem::create_symlink(secret_, demo_ / "out-link");
    std::filesystem::create_symlink(demo_ / "assets" / "config.json", demo_ / "in-link");
    // A plugin folder that is itself a link is served through it.
    write_plugin(app_.data_dir() / "elsewhere", "linked");
    std::filesystem::create_directory_symlink(app_.data_dir() / "elsewhere" / "linked", plugins_ / "linked");
  }

  std::string error_of(std::string_view id, std::string_view relative) {
    auto r = read_plugin_file(plugins_, id, relative);
    return r ? "<read>" : r.error().message();
  }

  // Declared first because the paths below are built from its data folder, and members are
  // initialized in order of declaration.
  test_support::HeadlessApp app_;
  std::filesystem::path plugins_ = app_.data_dir() / "plugins";
  std::filesystem::path demo_ = plugins_ / "demo";
  std::filesystem::path secret_ = app_.data_dir() / "secret.txt";
};

// What counts is the resolved location: "assets/../adapter.iife.js" goes up and comes back, and is
// read. The route refuses the same path, as RouteFiles shows.
TEST_F(PluginFilesTest, ReadsFilesInsideThePluginFolder) {
  struct Case {
    const char* id;
    const char* relative;
    const char* content;
  };
  const Case cases[] = {
      {"demo", "adapter.iife.js", "/* adapter of demo */"},
      {"demo", "assets/config.json", R"({"k":1})"},
      {"demo", "assets/../adapter.iife.js", "/* adapter of demo */"},
      {"demo", "in-link", R"({"k":1})"},
      {"demo", ".git/config", "[remote] url = https://token@host/x"},  // hidden files are the route's business
      {"demo", "empty.js", ""},
      {"linked", "adapter.iife.js", "/* adapter of linked */"},
  };
  for (const auto& c : cases) {
    auto r = read_plugin_file(plugins_, c.id, c.relative);
    ASSERT_TRUE(r) << c.id << "/" << c.relative << ": " << r.error().message();
    EXPECT_EQ(*r, c.content);
  }
  // An absolute path replaces the folder it is joined to, so this one is judged by its own
  // location, which lies inside demo.
  auto absolute_inside = read_plugin_file(plugins_, "demo", (demo_ / "adapter.iife.js").string());
  ASSERT_TRUE(absolute_inside);
}

// Errors follow a fixed order. The id is checked first, then the path is resolved, which reports
// missing files, then it must lie inside the folder, and only then does the kind of file matter.
TEST_F(PluginFilesTest, RefusesEveryEscapeAndEveryFileThatIsNotRegular) {
  struct Case {
    std::string id;
    std::string relative;
    std::string error;
  };
  // An empty relative path means the plugin folder itself, hence "Is a directory". The NUL case
  // needs the s suffix: without it the string would end at the NUL and become the valid name
  // "adapter.iife.js". The id ".." is refused by the id check, so it never takes part in building
  // a path.
  const Case cases[] = {
      {"demo", "../other/adapter.iife.js", "path traversal detected"},
      {"demo", "../demo-2/adapter.iife.js", "path traversal detected"},  // a sibling whose name begins alike
      {"demo", "..", "path traversal detected"},                         // the plugins folder itself
      {"demo", "../../secret.txt", "path traversal detected"},
      {"demo", secret_.string(), "path traversal detected"},  // an absolute path replaces the folder
      {"demo", "out-link", "path traversal detected"},
      {"demo", "../other/missing.js", "No such file or directory"},  // the file's absence comes first
      {"missing", "adapter.iife.js", "No such file or directory"},
      {"demo", "", "Is a directory"},
      {"demo", "folder", "Is a directory"},
      {"demo", "pipe", "not a regular file"},
      {"demo", "adapter.iife.js/x", "Not a directory"},
      {"demo", "adapter.iife.js\0/../../../secret.txt"s, "file name contained an unexpected NUL byte"},
      {"", "adapter.iife.js", "invalid plugin id"},
      {"de mo", "adapter.iife.js", "invalid plugin id"},
      {"..", "secret.txt", "invalid plugin id"},
      {"demo.backup-1700000000", "adapter.iife.js", "invalid plugin id"},  // an old copy set aside
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.id, c.relative), "Plugin error: " + c.error) << c.id << "/" << c.relative;
  }
}

// The digest is taken from the file as it is at the time of the call. No earlier value may be
// kept, since an update can replace a script under the same name.
TEST_F(PluginFilesTest, DigestsFollowTheFileContents) {
  // The well-known SHA-256 of empty input, so an empty file gets a digest like any other and is
  // not an error.
  EXPECT_EQ(*plugin_sha256(plugins_, "demo", "empty.js"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const auto first = plugin_sha256(plugins_, "demo", kAdapterScript);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, base::digest::sha256_hex("/* adapter of demo */"));
  write_file(demo_ / "adapter.iife.js", "/* changed */");
  // Same path as before, new contents: a digest remembered from the first call would fail here.
  EXPECT_EQ(*plugin_sha256(plugins_, "demo", kAdapterScript), base::digest::sha256_hex("/* changed */"));
  EXPECT_EQ(plugin_sha256(plugins_, "demo", "../other/adapter.iife.js").error().message(),
            "Plugin error: path traversal detected");
}

// The text up to the first slash is the id and the rest is the path. Without a slash the adapter
// script is served, while "demo/" asks for the empty path and so for the folder.
TEST_F(PluginFilesTest, RouteFiles) {
  struct Case {
    std::string route_path;  // what follows "/plugins/"
    std::string content_or_error;
  };
  // Two encoded cases end differently. "..%2Fother%2Fadapter.iife.js" is one name beginning with a
  // dot and is refused as hidden, whereas "%2e%2e" begins with a percent sign and is merely a name
  // that does not exist. A backslash is an ordinary character too. Appending the secret's absolute
  // path leaves a path that starts with a slash, which points outside.
  const Case cases[] = {
      {"demo", "/* adapter of demo */"},
      {"demo/assets/config.json", R"({"k":1})"},
      {"demo/adapter.iife.js", "/* adapter of demo */"},
      {"", "Plugin error: invalid plugin id"},
      {"demo/", "Plugin error: Is a directory"},
      {"demo/../other/adapter.iife.js", "Plugin error: path traversal detected"},
      // Hidden components are never served, whatever they hold.
      {"demo/.git/config", "Plugin error: path traversal detected"},
      {"demo/assets/.env", "Plugin error: path traversal detected"},
      {"demo/./adapter.iife.js", "Plugin error: path traversal detected"},
      {"demo/assets/../adapter.iife.js", "Plugin error: path traversal detected"},
      // Encoded separators are not decoded: they are plain characters of a name.
      {"demo/..%2Fother%2Fadapter.iife.js", "Plugin error: path traversal detected"},
      {"demo/%2e%2e/other/adapter.iife.js", "Plugin error: No such file or directory"},
      {"demo%2F..%2Fother", "Plugin error: invalid plugin id"},
      {"demo/a\\..\\..\\secret.txt", "Plugin error: No such file or directory"},
      {"demo/" + secret_.string(), "Plugin error: path traversal detected"},
      {"demo/out-link", "Plugin error: path traversal detected"},
      {"demo/pipe", "Plugin error: not a regular file"},
      {"demo/folder", "Plugin error: Is a directory"},
      {"missing", "Plugin error: No such file or directory"},
  };
  for (const auto& c : cases) {
    // A served file comes open, for the bridge to send; a failure comes as its error.
    auto file = open_route_file(plugins_, c.route_path);
    // Reading through the returned descriptor shows that the file comes open and positioned at its
    // start.
    EXPECT_EQ(file ? *base::fs::read_all(file->fd.get()) : file.error().message(), c.content_or_error) << c.route_path;
  }
}

}  // namespace
}  // namespace postwren::plugin::plugin_files
