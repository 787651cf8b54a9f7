/*
 * Checks plugin metadata handling from two sides: reading a plugin folder's package.json, with its
 * exact error texts, and the smaller rules for ids, contained paths and icons. The folder tests
 * share a fixture that writes a description and a main script into a temporary folder, calls
 * parse_manifest and compares either fields or the full message. Tests that try several
 * descriptions rewrite the same folder, and the two tables of refusals empty it before each case
 * so that no file carries over. The id and icon tests call their functions directly, and the last
 * one takes its expected values from the built-in catalog.
 */
#include "plugin/metadata.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "plugin/catalog.hpp"
#include "plugin_fixture.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::plugin::metadata {
namespace {

using namespace std::string_literals;
using nlohmann::ordered_json;
using test::package_json;
using test::write_file;
using test::write_package;

// Gives each test its own temporary directory, with the plugin in a subfolder so that files can
// also be placed beside it, outside the plugin but still inside the temporary area.
class ManifestTest : public ::testing::Test {
 protected:
  // A plugin folder with the default main script and the given description.
  std::filesystem::path plugin(const ordered_json& package) {
    write_package(dir_, package);
    write_file(dir_ / "dist" / "adapter.iife.js", "main");
    return dir_;
  }
  // Turns the outcome into one string. A parse that succeeds by mistake shows up as a plain
  // mismatch, with no error object being read from a result that has none.
  std::string error_of(const std::filesystem::path& folder) {
    auto r = parse_manifest(folder);
    return r ? "<parsed>" : r.error().message();
  }

  // Must stay above dir_: members are initialized in declaration order, and dir_ is built from
  // temp_.path().
  test_support::TempDir temp_;
  std::filesystem::path dir_ = temp_.path() / "demo";
};

// Separates what is changed from what is kept. The icon is trimmed and joined to the folder, while
// the homepage keeps its blanks and the two config paths stay relative, as written.
TEST_F(ManifestTest, ReadsEveryMember) {
  auto package = package_json("demo");
  auto& section = package["postwren"];
  section["icon"] = "  assets/icon.png \t";
  section["homepage"] = " https://demo.example ";
  section["publishDefaults"] = "config/defaults.json";
  section["aiScenes"] = "./config/../config/scenes.json";
  // The repeated entry must survive: the list is neither deduplicated nor sorted.
  section["capabilities"] = {"article", "article", "cover"};
  // Unknown keys are ignored both inside the section and at the top level.
  section["unknown"] = {{"ignored", true}};
  package["also-unknown"] = 1;
  plugin(package);
  // These two files have to exist, because a path given for either member is resolved on disk. No
  // icon file is written, as the icon is only joined.
  write_file(dir_ / "config" / "defaults.json", "{}");
  write_file(dir_ / "config" / "scenes.json", "[]");

  auto m = parse_manifest(dir_);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->id, "demo");
  EXPECT_EQ(m->name, "Platform demo");
  EXPECT_EQ(m->package_name, "postwren-demo-plugin");
  EXPECT_EQ(m->version, "1.0.0");
  EXPECT_EQ(m->icon, (dir_ / "assets/icon.png").string());  // trimmed, joined, not checked
  EXPECT_EQ(m->homepage, " https://demo.example ");         // as written
  EXPECT_EQ(m->capabilities, (std::vector<std::string>{"article", "article", "cover"}));
  EXPECT_EQ(m->main_path, (dir_ / "dist/adapter.iife.js").string());
  EXPECT_EQ(m->publish_defaults, "config/defaults.json");
  EXPECT_EQ(m->ai_scenes, "./config/../config/scenes.json");
}

TEST_F(ManifestTest, OptionalMembersNullOrAbsentAndIconForms) {
  auto package = package_json("demo");
  for (const char* key : {"icon", "homepage", "publishDefaults", "aiScenes"}) package["postwren"][key] = nullptr;
  package["postwren"]["capabilities"] = ordered_json::array();
  plugin(package);
  auto m = parse_manifest(dir_);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_FALSE(m->icon);
  EXPECT_FALSE(m->homepage);
  EXPECT_FALSE(m->publish_defaults);
  EXPECT_FALSE(m->ai_scenes);
  EXPECT_TRUE(m->capabilities.empty());

  struct Icon {
    std::string written;
    std::string kept;
  };
  // Web and data addresses are trimmed but keep their letter case and are not joined to the
  // folder. An empty icon is still a value, unlike null: joining an empty path to the folder
  // leaves the folder with a trailing slash.
  const Icon icons[] = {
      {" HTTPS://Cdn.Example/I.png\n", "HTTPS://Cdn.Example/I.png"},
      {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
      {"/abs/icon.png", "/abs/icon.png"},  // an absolute path stays what it is
      {"", dir_.string() + "/"},
  };
  for (const auto& icon : icons) {
    package["postwren"]["icon"] = icon.written;
    plugin(package);
    EXPECT_EQ(parse_manifest(dir_)->icon, icon.kept) << icon.written;
  }
}

TEST_F(ManifestTest, MainEntryDefaultsAndForms) {
  auto package = package_json("demo");
  // A "main" that is not a string means the default, which then must exist.
  for (ordered_json main : {ordered_json(7), ordered_json(nullptr), ordered_json::object(), ordered_json::array()}) {
    package["main"] = main;
    plugin(package);
    EXPECT_EQ(parse_manifest(dir_)->main_path, (dir_ / "dist/adapter.iife.js").string()) << main.dump();
  }
  // The description on disk still has the loop's last value, an empty array, so the default path
  // is the one looked up and named in the error.
  std::filesystem::remove(dir_ / "dist" / "adapter.iife.js");
  EXPECT_EQ(error_of(dir_), "Plugin error: invalid plugin path 'dist/adapter.iife.js': No such file or directory");

  // An empty main names the folder itself, which exists and lies inside.
  package["main"] = "";
  // Uses write_package and not plugin(), which would put the default script back and hide a wrong
  // fallback to it.
  write_package(dir_, package);
  EXPECT_EQ(parse_manifest(dir_)->main_path, dir_.string() + "/");

  package["main"] = "build/index.js";
  write_package(dir_, package);
  write_file(dir_ / "build" / "index.js", "x");
  EXPECT_EQ(parse_manifest(dir_)->main_path, (dir_ / "build/index.js").string());
}

TEST_F(ManifestTest, Refusals) {
  struct Case {
    std::string name;
    // Runs before the description is written, so a case can edit the JSON and also prepare files
    // in the folder.
    std::function<void(ordered_json&, const std::filesystem::path&)> change;
    std::string error;
  };
  // A real file next to the plugin folder. Since it exists, the escape cases are refused for where
  // it lies and not for being absent.
  const std::string outside = (temp_.path() / "outside.json").string();
  write_file(outside, "{}");
  // Expected texts leave out the common "Plugin error: " prefix. Line and column numbers depend on
  // the layout of the written JSON, so changing the base description or its indentation shifts
  // them. For null capabilities, four blanks, the quoted key of 14 characters, a colon with a
  // blank and the four letters of null end at column 24. The NUL case needs the s suffix on both
  // strings, or they would end at the NUL.
  const Case cases[] = {
      {"type with a capital", [](ordered_json& p, auto&) { p["postwren"]["type"] = "Platform"; },
       "plugin type must be 'platform'"},
      {"type with a blank", [](ordered_json& p, auto&) { p["postwren"]["type"] = "platform "; },
       "plugin type must be 'platform'"},
      {"empty id", [](ordered_json& p, auto&) { p["postwren"]["id"] = ""; }, "invalid plugin id"},
      {"id with a blank", [](ordered_json& p, auto&) { p["postwren"]["id"] = "a b"; }, "invalid plugin id"},
      {"id with a dot", [](ordered_json& p, auto&) { p["postwren"]["id"] = "a.b"; }, "invalid plugin id"},
      {"id with a slash", [](ordered_json& p, auto&) { p["postwren"]["id"] = "../x"; }, "invalid plugin id"},
      {"id with a non-ASCII letter", [](ordered_json& p, auto&) { p["postwren"]["id"] = "zhihü"; },
       "invalid plugin id"},
      {"main outside", [&](ordered_json& p, auto&) { p["main"] = "../outside.json"; },
       "path escapes plugin directory: ../outside.json"},
      {"main absolute outside", [&](ordered_json& p, auto&) { p["main"] = outside; },
       "path escapes plugin directory: " + outside},
      {"main with a NUL byte", [](ordered_json& p, auto&) { p["main"] = "dist/adapter.iife.js\0x"s; },
       "invalid plugin path 'dist/adapter.iife.js\0x': file name contained an unexpected NUL byte"s},
      {"publish defaults climbing out",
       [](ordered_json& p, auto&) { p["postwren"]["publishDefaults"] = "../outside.json"; },
       "path escapes plugin directory: ../outside.json"},
      {"publish defaults through a link that leads out",
       [&](ordered_json& p, const std::filesystem::path& dir) {
         // The link's own name lies inside the folder, so only following it to its target reveals
         // the escape.
         std::filesystem::create_symlink(outside, dir / "linked.json");
         p["postwren"]["publishDefaults"] = "linked.json";
       },
       "path escapes plugin directory: linked.json"},
      {"ai scenes missing", [](ordered_json& p, auto&) { p["postwren"]["aiScenes"] = "scenes.json"; },
       "invalid plugin path 'scenes.json': No such file or directory"},
      {"ai scenes through a file where a folder should be",
       [](ordered_json& p, auto&) { p["postwren"]["aiScenes"] = "dist/adapter.iife.js/scenes.json"; },
       "invalid plugin path 'dist/adapter.iife.js/scenes.json': Not a directory"},
      {"capabilities missing", [](ordered_json& p, auto&) { p["postwren"].erase("capabilities"); },
       "parse package.json failed: missing field `capabilities` at line 8 column 3"},
      {"capabilities null", [](ordered_json& p, auto&) { p["postwren"]["capabilities"] = nullptr; },
       "parse package.json failed: invalid type: null, expected a sequence at line 8 column 24"},
      {"name missing", [](ordered_json& p, auto&) { p.erase("name"); },
       "parse package.json failed: missing field `name` at line 12 column 1"},
      {"the first of several missing keys",
       [](ordered_json& p, auto&) {
         p["postwren"] = {{"type", "platform"}};
         p.erase("version");
       },
       "parse package.json failed: missing field `id` at line 5 column 3"},
      {"section not an object", [](ordered_json& p, auto&) { p["postwren"] = "platform"; },
       "parse package.json failed: invalid type: string \"platform\", expected struct WrenmarkManifest at line 4 "
       "column 24"},
      {"description not an object", [](ordered_json& p, auto&) { p = ordered_json(true); },
       "parse package.json failed: invalid type: boolean `true`, expected struct PackageJson at line 1 column 4"},
  };
  for (const auto& c : cases) {
    // Clears the previous case's files. The folder is then created again before the change runs,
    // because the symlink case needs a directory to put its link in.
    std::filesystem::remove_all(dir_);
    auto package = package_json("demo");
    std::filesystem::create_directories(dir_);
    c.change(package, dir_);
    plugin(package);
    EXPECT_EQ(error_of(dir_), "Plugin error: " + c.error) << c.name;
  }
}

TEST_F(ManifestTest, UnreadableDescriptions) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
    std::string error;
  };
  // The FIFO must be refused without a blocking open, which would wait for a writer and hang the
  // test. Byte FF never occurs in UTF-8. Columns count from 1: the repeated name key ends at
  // column 32, and the stray x is character 97.
  const Case cases[] = {
      {"missing", [](auto&) {}, "read package.json failed: No such file or directory"},
      {"a folder", [](auto& d) { std::filesystem::create_directories(d / "package.json"); },
       "read package.json failed: Is a directory"},
      {"a FIFO", [](auto& d) { ::mkfifo((d / "package.json").c_str(), 0644); },
       "read package.json failed: not a regular file"},
      {"not UTF-8", [](auto& d) { write_file(d / "package.json", "{\"name\": \"\xFF\"}"); },
       "read package.json failed: stream did not contain valid UTF-8"},
      {"not JSON", [](auto& d) { write_file(d / "package.json", "name = demo"); },
       "parse package.json failed: expected value at line 1 column 2"},
      {"empty", [](auto& d) { write_file(d / "package.json", ""); },
       "parse package.json failed: EOF while parsing a value at line 1 column 0"},
      {"a key twice",
       [](auto& d) {
         write_file(
             d / "package.json",
             R"({"name":"a","version":"1","name":"b","postwren":{"type":"platform","id":"x","name":"X","capabilities":[]}})");
       },
       "parse package.json failed: duplicate field `name` at line 1 column 32"},
      {"trailing characters",
       [](auto& d) {
         write_file(
             d / "package.json",
             R"({"name":"a","version":"1","postwren":{"type":"platform","id":"x","name":"X","capabilities":[]}} x)");
       },
       "parse package.json failed: trailing characters at line 1 column 97"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "dist");
    // Written directly, since plugin() would also create the package.json that these cases leave
    // out or replace.
    write_file(dir_ / "dist" / "adapter.iife.js", "main");
    c.make(dir_);
    EXPECT_EQ(error_of(dir_), "Plugin error: " + c.error) << c.name;
  }
}

TEST_F(ManifestTest, RelativePathRule) {
  std::filesystem::create_directories(dir_ / "sub");
  write_file(dir_ / "sub" / "f.json", "{}");
  // A plain text prefix check would accept this sibling, as "demo-other" starts with "demo"; the
  // comparison has to respect whole path components.
  write_file(temp_.path() / "demo-other" / "f.json", "{}");
  std::filesystem::create_symlink(dir_ / "sub", dir_ / "inner-link");
  // The folder itself, an absolute path inside it and a link that stays inside pass.
  for (const std::string& ok : std::vector<std::string>{"", ".", "sub/f.json", "sub/../sub/f.json",
                                                        (dir_ / "sub/f.json").string(), "inner-link/f.json"}) {
    EXPECT_TRUE(validate_plugin_relative_path(dir_, ok)) << ok;
  }
  // A sibling whose name begins with the folder's name is outside.
  auto sibling = validate_plugin_relative_path(dir_, "../demo-other/f.json");
  ASSERT_FALSE(sibling);
  EXPECT_EQ(sibling.error().message(), "Plugin error: path escapes plugin directory: ../demo-other/f.json");
  // The path "/" exists, so the failure comes from the plugin folder itself, which is resolved
  // with its own message.
  auto missing_dir = validate_plugin_relative_path(temp_.path() / "nowhere", "/");
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().message(), "Plugin error: canonicalize plugin dir failed: No such file or directory");
}

TEST(PluginId, Rule) {
  // ASCII letters of both cases, digits, hyphen and underscore pass, a leading digit is fine, and
  // a long id is accepted.
  for (const char* ok :
       {"a", "zip-download", "51cto", "A_b-9", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}) {
    EXPECT_TRUE(validate_plugin_id(ok)) << ok;
  }
  // Held as std::string so that the last entry keeps all three bytes. As a C string it would stop
  // at the NUL and become "a", which is valid.
  for (const std::string& bad :
       std::vector<std::string>{"", " a", "a b", "a.b", "a/b", "..", "中", "a\tb", "a+b", "a\0b"s}) {
    auto r = validate_plugin_id(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "Plugin error: invalid plugin id");
  }
}

TEST(DisplayableIcon, Prefixes) {
  for (const char* yes : {"https://x/i.png", "http://x", "http://", "  HTTPS://X/I.PNG ", "data:image/png;base64,AA",
                          "DATA:IMAGE/svg+xml,<svg/>"}) {
    EXPECT_TRUE(is_displayable_icon_url(yes)) << yes;
  }
  // Near misses: an address without a scheme, a data address that is not an image, text shorter
  // than any prefix, and "https:/x" with one slash too few.
  for (const char* no : {"ftp://x/i.png", "//cdn.example/i.png", "data:text/plain,hi", "", "htt", "icon.png",
                         "/abs/icon.png", "https:/x"}) {
    EXPECT_FALSE(is_displayable_icon_url(no)) << no;
  }
}

TEST(DisplayIcon, ManifestIconThenBuiltInCatalog) {
  auto builtin = catalog::embedded_manifest();
  ASSERT_TRUE(builtin);
  // The catalog entry supplies the expected icon, so the test keeps working when that icon's
  // address changes.
  const auto zhihu =
      std::find_if(builtin->plugins.begin(), builtin->plugins.end(), [](auto& e) { return e.id == "zhihu"; });
  ASSERT_NE(zhihu, builtin->plugins.end());

  // A displayable manifest icon wins and is trimmed. A missing icon or a mere path falls back to
  // the catalog entry with that id, and without such an entry the result is empty.
  EXPECT_EQ(resolve_display_icon("zhihu", std::string(" https://own/icon.png ")), "https://own/icon.png");
  EXPECT_EQ(resolve_display_icon("zhihu", std::nullopt), *zhihu->icon);
  EXPECT_EQ(resolve_display_icon("zhihu", std::string("/plugins/zhihu/icon.png")), *zhihu->icon);
  EXPECT_EQ(resolve_display_icon("ZHIHU", std::nullopt), "");  // ids match exactly
  EXPECT_EQ(resolve_display_icon("not-in-catalog", std::string("icon.png")), "");
}

}  // namespace
}  // namespace postwren::plugin::metadata
