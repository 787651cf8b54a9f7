/*
 * Checks the registry that keeps each plugin's flags, source and install time in plugin-index.json
 * inside the plugins folder. Creating a registry makes the folder and loads the index, and a
 * damaged index makes creation fail. Listing walks the folders, reads each package description and
 * joins it with the index entry of the declared id, so folders decide what is listed and the index
 * only adds to it. Changes go to the in-memory index first and are then saved as a whole. The
 * tests therefore compare memory, file text and a reloaded registry.
 */
#include "plugin/registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "base/fs.hpp"
#include "base/timestamp.hpp"
#include "infra/paths.hpp"
#include "plugin_fixture.hpp"
#include "test_support/headless_app.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::plugin::registry {
namespace {

using nlohmann::ordered_json;
using test::package_json;
using test::write_file;
using test::write_plugin;
using types::LocalDirSource;
using types::NpmSource;
using types::PluginSource;
using types::TarballSource;

// Whole seconds, the unit of installed_at, so the two can be compared directly.
std::uint64_t now() { return static_cast<std::uint64_t>(base::timestamp::now().seconds); }

class RegistryTest : public ::testing::Test {
 protected:
  // Creates a fresh registry over the same folder, reading whatever index is there at that moment.
  // Tests that prepare an index file must write it before calling this. Failure is recorded with
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  PluginRegistry open() {
    auto r = PluginRegistry::create_in(temp_.path());
    EXPECT_TRUE(r) << r.error().message();
    return std::move(*r);
  }
  // Returns the raw text and not parsed JSON, so that layout and key order can be compared as
  // well.
  std::string index_text() { return *base::fs::read_file(plugins_ / "plugin-index.json"); }
  // Also creates the plugins folder when it is missing, which is the case before the first open().
  void write_index(std::string_view text) { write_file(plugins_ / "plugin-index.json", text); }

  test_support::TempDir temp_;
  std::filesystem::path plugins_ = temp_.path() / "plugins";
};

// A missing index means an empty registry and is not an error. The file appears only with the
// first save.
TEST_F(RegistryTest, FirstStartCreatesTheFolderAndWritesNothing) {
  auto registry = open();
  EXPECT_TRUE(std::filesystem::is_directory(plugins_));
  EXPECT_EQ(registry.plugins_dir(), plugins_);
  EXPECT_TRUE(registry.index().empty());
  EXPECT_TRUE(registry.list()->empty());
  EXPECT_FALSE(std::filesystem::exists(plugins_ / "plugin-index.json"));
}

TEST_F(RegistryTest, TheIndexFileLayout) {
  auto registry = open();
  // The ids are put in out of order, b before a, while the file lists them sorted. The values in
  // braces are enabled, auto_update, source and installed_at.
  registry.index()["b-tarball"] =
      PluginIndexEntry{false, false, types::to_stored_value(TarballSource{"https://h/b.tgz", "ab", true}), 42};
  registry.index()["a-npm"] = PluginIndexEntry{true, true, types::to_stored_value(NpmSource{"a@1"}), 7};
  // A null source is kept as null in the file; the key is not left out, and loading relies on its
  // presence.
  registry.index()["c-gone"] = PluginIndexEntry{true, false, nullptr, 1};
  ASSERT_TRUE(registry.save_index());
  // The entry's own fields keep a fixed order, but the keys inside "source" are sorted, so "spec"
  // comes before "type" and "official" before "url". The text ends at the closing brace without a
  // newline.
  EXPECT_EQ(index_text(), R"({
  "a-npm": {
    "enabled": true,
    "auto_update": true,
    "source": {
      "spec": "a@1",
      "type": "npm"
    },
    "installed_at": 7
  },
  "b-tarball": {
    "enabled": false,
    "auto_update": false,
    "source": {
      "official": true,
      "sha256": "ab",
      "type": "tarball",
      "url": "https://h/b.tgz"
    },
    "installed_at": 42
  },
  "c-gone": {
    "enabled": true,
    "auto_update": false,
    "source": null,
    "installed_at": 1
  }
})");
}

// The registry takes the data folder as an argument, so this test joins it to the folder the
// application reports and expects "plugins" directly below.
TEST_F(RegistryTest, CreateThroughTheApplicationDataFolder) {
  test_support::HeadlessApp app;
  auto registry = PluginRegistry::create_in(*infra::paths::app_data_dir(app.handle()));
  ASSERT_TRUE(registry) << registry.error().message();
  EXPECT_EQ(registry->plugins_dir(), app.data_dir() / "plugins");
  EXPECT_TRUE(std::filesystem::is_directory(app.data_dir() / "plugins"));
}

// Creation must report the obstacle and not go on with a folder it does not have. The system's
// text is passed on behind the plugin prefix.
TEST_F(RegistryTest, CreateFailsWhenTheFolderCannotBeMade) {
  write_file(temp_.path() / "plugins", "a file where the folder should be");
  auto r = PluginRegistry::create_in(temp_.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Plugin);
  EXPECT_EQ(r.error().message(), "Plugin error: Not a directory");
}

TEST_F(RegistryTest, LoadsEntriesWithDefaults) {
  // Covers what loading tolerates: the unknown field "note", a null source, a missing auto_update
  // and an id given twice. The second "a" replaces the first entirely, so enabled is true,
  // installed_at is 6 and the spec is "a@2".
  write_index(R"({
    "a": {"enabled": false, "source": {"type": "npm", "spec": "a@1"}, "installed_at": 5, "note": "ignored"},
    "b": {"enabled": true, "auto_update": false, "source": null, "installed_at": 0},
    "a": {"enabled": true, "source": {"spec": "a@2", "type": "npm"}, "installed_at": 6}
  })");
  auto registry = open();
  // Three entries in the text, two in the index.
  ASSERT_EQ(registry.index().size(), 2u);
  const auto& a = registry.index().at("a");  // of an id given twice the later entry wins
  EXPECT_TRUE(a.enabled);
  EXPECT_TRUE(a.auto_update);  // absent means on
  EXPECT_EQ(a.installed_at, 6u);
  // In this entry "spec" stands before "type", so the source must be read by key and not by
  // position.
  EXPECT_EQ(*types::source_from_value(a.source), PluginSource(NpmSource{"a@2"}));
  EXPECT_FALSE(registry.index().at("b").auto_update);
  EXPECT_TRUE(registry.index().at("b").source.is_null());

  write_index("{}");
  EXPECT_TRUE(open().index().empty());
}

// A damaged index is reported with its position and is not replaced by an empty one, since the
// next save would then wipe out the user's flags and sources.
TEST_F(RegistryTest, ATornOrCorruptIndexFailsCreation) {
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string error;
  };
  // Columns count the bytes read so far: the text cut short has 29, hence column 29. A missing
  // field is noticed only at the entry's closing brace, column 41 for "enabled". A repeated field
  // is noticed at the end of its second key, column 33. Unlike an id given twice, a field given
  // twice is an error, and "source" may be null but not absent.
  const Case cases[] = {
      {"empty", [&] { write_index(""); }, "EOF while parsing a value at line 1 column 0"},
      {"cut short", [&] { write_index(R"({"a": {"enabled": true, "sour)"); },
       "EOF while parsing a string at line 1 column 29"},
      {"not an object", [&] { write_index("[]"); }, "invalid type: sequence, expected a map at line 1 column 1"},
      {"enabled missing", [&] { write_index(R"({"a": {"source": null, "installed_at": 1}})"); },
       "missing field `enabled` at line 1 column 41"},
      {"source missing", [&] { write_index(R"({"a": {"enabled": true, "installed_at": 1}})"); },
       "missing field `source` at line 1 column 42"},
      {"installed_at negative", [&] { write_index(R"({"a": {"enabled": true, "source": null, "installed_at": -1}})"); },
       "invalid value: integer `-1`, expected u64 at line 1 column 58"},
      {"enabled a string", [&] { write_index(R"({"a": {"enabled": "yes", "source": null, "installed_at": 1}})"); },
       "invalid type: string \"yes\", expected a boolean at line 1 column 23"},
      {"a key twice in one entry",
       [&] { write_index(R"({"a": {"enabled": true, "enabled": false, "source": null, "installed_at": 1}})"); },
       "duplicate field `enabled` at line 1 column 33"},
      {"not UTF-8", [&] { write_index("{\"\xFF\": 1}"); }, "stream did not contain valid UTF-8"},
      {"a folder in its place", [&] { std::filesystem::create_directories(plugins_ / "plugin-index.json"); },
       "Is a directory"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty plugins folder, so neither a file nor a folder left by
    // another case can decide the outcome. The lambda runs only after this reset.
    std::filesystem::remove_all(plugins_);
    std::filesystem::create_directories(plugins_);
    c.make();
    // Called directly because open() would itself record the expected failure as a test failure.
    auto r = PluginRegistry::create_in(temp_.path());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), "Plugin error: " + c.error) << c.name;
  }
}

// One folder tree holds six plugins and five things that must be passed over. A single bad folder
// may not make the whole listing fail.
TEST_F(RegistryTest, ListsPluginFoldersWithFlagsAndSources) {
  write_plugin(plugins_, "indexed");
  write_plugin(plugins_, "plain");
  // Listed under the manifest's id, with that id's entry.
  write_plugin(plugins_, "renamed-folder", package_json("renamed"));
  write_plugin(plugins_, "broken-source");
  auto with_icon = package_json("zhihu");
  with_icon["postwren"]["icon"] = "icon.png";  // not displayable: the built-in catalog's icon is shown
  with_icon["postwren"]["homepage"] = "https://www.zhihu.com";
  write_plugin(plugins_, "zhihu", with_icon);
  write_plugin(plugins_, ".hidden", package_json("hidden"));  // names are not filtered
  // Not plugins: a folder without description, a file, a link to a plugin folder, a
  // folder with a broken description.
  std::filesystem::create_directories(plugins_ / "empty");
  write_file(plugins_ / "stray.txt", "x");
  std::filesystem::create_directory_symlink(plugins_ / "plain", plugins_ / "link-to-plain");
  // The description exists but is broken JSON, so this folder is skipped, whereas a broken index
  // fails creation.
  write_file(plugins_ / "bad" / "package.json", "{");
  // A FIFO as description is skipped without blocking the listing.
  std::filesystem::create_directories(plugins_ / "fifo");
  // With no writer at the other end, a plain open for reading would wait here forever.
  ASSERT_EQ(::mkfifo((plugins_ / "fifo" / "package.json").c_str(), 0644), 0);
  // The entries meet the folders in different ways: "indexed" fully, "renamed" only by its
  // declared id, "broken-source" with a type in the wrong case, and "gone" not at all. "plain",
  // "hidden" and "zhihu" have folders but no entry.
  write_index(R"({
  "indexed": {"enabled": false, "auto_update": false, "source": {"official": true, "sha256": "ab", "type": "tarball", "url": "https://h/i.tgz"}, "installed_at": 42},
  "renamed": {"enabled": true, "source": {"type": "npm", "spec": "renamed@1"}, "installed_at": 7},
  "broken-source": {"enabled": true, "source": {"type": "NPM", "spec": "x"}, "installed_at": 9},
  "gone": {"enabled": true, "source": null, "installed_at": 1}
})");
  const std::string before = index_text();

  auto registry = open();
  auto listed = registry.list_with_dirs();
  ASSERT_TRUE(listed) << listed.error().message();
  std::map<std::string, InstalledPlugin> by_id;
  // emplace keeps the first plugin of an id and drops later ones, so the map counts distinct ids.
  // The full list having the same size shows that no id was listed twice, as following
  // link-to-plain would have caused.
  for (auto& p : *listed) by_id.emplace(p.info.id, p);
  ASSERT_EQ(by_id.size(), 6u);  // no "gone": an entry without folder is not listed
  EXPECT_EQ(listed->size(), 6u);

  const auto& indexed = by_id.at("indexed").info;
  EXPECT_FALSE(indexed.enabled);
  EXPECT_FALSE(indexed.auto_update);
  EXPECT_EQ(indexed.installed_at, 42u);
  EXPECT_EQ(indexed.source, PluginSource(TarballSource{"https://h/i.tgz", "ab", true}));
  // Version, package name and display name come from the folder's package.json; the index holds
  // none of them.
  EXPECT_EQ(indexed.version, "1.0.0");
  EXPECT_EQ(indexed.package_name, "postwren-indexed-plugin");
  EXPECT_EQ(indexed.name, "Platform indexed");
  EXPECT_FALSE(indexed.icon);
  EXPECT_FALSE(indexed.homepage);

  const auto& plain = by_id.at("plain");
  EXPECT_EQ(plain.dir, plugins_ / "plain");
  // Without an index entry a plugin counts as enabled and auto-updating, has install time 0 and
  // names its own folder as source.
  EXPECT_TRUE(plain.info.enabled);
  EXPECT_TRUE(plain.info.auto_update);
  EXPECT_EQ(plain.info.installed_at, 0u);
  EXPECT_EQ(plain.info.source, PluginSource(LocalDirSource{(plugins_ / "plain").string()}));

  EXPECT_EQ(by_id.at("renamed").dir, plugins_ / "renamed-folder");
  EXPECT_EQ(by_id.at("renamed").info.source, PluginSource(NpmSource{"renamed@1"}));
  // A stored source that does not read falls back to the folder.
  EXPECT_EQ(by_id.at("broken-source").info.source, PluginSource(LocalDirSource{(plugins_ / "broken-source").string()}));
  // Only the unreadable source is replaced. The rest of the entry still applies, otherwise the
  // time would be 0 as for "plain".
  EXPECT_EQ(by_id.at("broken-source").info.installed_at, 9u);
  EXPECT_EQ(by_id.at("hidden").dir, plugins_ / ".hidden");

  const auto& zhihu = by_id.at("zhihu").info;
  // The icon is filled in, yet the homepage next to it still comes from the package.
  EXPECT_TRUE(zhihu.icon && zhihu.icon->starts_with("https://")) << zhihu.icon.value_or("<none>");
  EXPECT_EQ(zhihu.homepage, "https://www.zhihu.com");

  // Listing writes nothing and keeps the entry without folder.
  EXPECT_EQ(index_text(), before);
  EXPECT_TRUE(registry.index().contains("gone"));
}

// If such folders were listed, one id would appear several times with different folders, and which
// copy is meant would depend on the order of the directory.
TEST_F(RegistryTest, FoldersSetAsideByAReplacementAreNoPlugins) {
  write_plugin(plugins_, "demo");
  // What a replacement sets beside the plugin still declares its id.
  for (const char* folder : {"demo.backup-1767225600", "demo.discard-1767225601", "gone.backup-7"}) {
    write_plugin(plugins_, folder, package_json("demo"));
  }
  // Names of another form are ordinary plugin folders.
  write_plugin(plugins_, "demo.backup-soon", package_json("soon"));
  // At least one digit is needed, so an empty ending leaves this an ordinary plugin folder.
  write_plugin(plugins_, "demo.backup-", package_json("blank"));
  auto listed = open().list_with_dirs();
  ASSERT_TRUE(listed);
  // Counted before the map is built, because the map would hide a second "demo" by overwriting the
  // first.
  EXPECT_EQ(listed->size(), 3u);
  std::map<std::string, std::filesystem::path> dirs;
  for (const auto& p : *listed) dirs[p.info.id] = p.dir;
  EXPECT_EQ(dirs, (std::map<std::string, std::filesystem::path>{{"demo", plugins_ / "demo"},
                                                                {"soon", plugins_ / "demo.backup-soon"},
                                                                {"blank", plugins_ / "demo.backup-"}}));
}

TEST_F(RegistryTest, ListingFailures) {
  // The registry has to exist before the folder is spoiled, since creating one over a file fails
  // by itself. This way the error comes from the listing.
  auto registry = open();
  // A plugins folder that has become a file cannot be listed.
  std::filesystem::remove_all(plugins_);
  write_file(plugins_, "now a file");
  auto r = registry.list_with_dirs();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Plugin error: Not a directory");
}

TEST_F(RegistryTest, EnabledPluginIdsRereadTheManifests) {
  write_plugin(plugins_, "on");
  write_plugin(plugins_, "off");
  write_plugin(plugins_, "folder", package_json("declared"));
  auto registry = open();
  // "off" has no index entry yet, so this call creates one. "on" and "folder" stay without and
  // count as enabled.
  ASSERT_TRUE(registry.set_enabled("off", false));
  auto ids = registry.enabled_plugin_ids();
  ASSERT_TRUE(ids);
  // Directory order is unspecified, so the ids are sorted before comparing. The result holds
  // "declared", the manifest's id, and not the folder name "folder".
  std::sort(ids->begin(), ids->end());
  EXPECT_EQ(*ids, (std::vector<std::string>{"declared", "on"}));
}

TEST_F(RegistryTest, FlagChangesAndInstallsWriteTheWholeIndex) {
  auto registry = open();
  // Taken before the first change, so that install times can be bracketed between this and a later
  // now() instead of being compared exactly.
  const auto before = now();

  // Disabling an unknown id creates its entry with a local-folder source.
  ASSERT_TRUE(registry.set_enabled("hand-made", false));
  const auto& made = registry.index().at("hand-made");
  EXPECT_FALSE(made.enabled);
  EXPECT_TRUE(made.auto_update);
  EXPECT_EQ(*types::source_from_value(made.source), PluginSource(LocalDirSource{(plugins_ / "hand-made").string()}));
  EXPECT_GE(made.installed_at, before);
  EXPECT_LE(made.installed_at, now());

  // set_auto_update needs an entry and writes nothing without one.
  const std::string saved = index_text();
  auto missing = registry.set_auto_update("nobody", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Plugin error: plugin not indexed: nobody");
  // Comparing the text shows that the refused call left the file alone, and the next line shows
  // the same for memory.
  EXPECT_EQ(index_text(), saved);
  EXPECT_FALSE(registry.index().contains("nobody"));

  // A first installation turns both flags on; a reinstall keeps the user's flags.
  ASSERT_TRUE(registry.upsert_index_preserve_enabled("zhihu", NpmSource{"zhihu@1"}));
  EXPECT_TRUE(registry.index().at("zhihu").enabled);
  EXPECT_TRUE(registry.index().at("zhihu").auto_update);
  ASSERT_TRUE(registry.set_enabled("zhihu", false));
  ASSERT_TRUE(registry.set_auto_update("zhihu", false));
  // Set back to 1 because the whole test may run within one second. The renewed time would
  // otherwise be no different from the old one, and the check below would prove nothing.
  registry.index().at("zhihu").installed_at = 1;
  // Replaces source and time but takes both flags from the existing entry, so updating a plugin
  // the user switched off does not switch it on again.
  ASSERT_TRUE(registry.upsert_index_preserve_enabled("zhihu", TarballSource{"https://h/z.tgz", "", true}));
  const auto& zhihu = registry.index().at("zhihu");
  EXPECT_FALSE(zhihu.enabled);
  EXPECT_FALSE(zhihu.auto_update);
  EXPECT_GE(zhihu.installed_at, before);  // renewed
  EXPECT_EQ(*types::source_from_value(zhihu.source), PluginSource(TarballSource{"https://h/z.tgz", "", true}));

  // An explicit auto-update flag wins; without one the existing flag stays.
  ASSERT_TRUE(registry.upsert_index_with_options("zhihu", NpmSource{"zhihu@2"}, true, true));
  EXPECT_TRUE(registry.index().at("zhihu").auto_update);
  ASSERT_TRUE(registry.set_auto_update("zhihu", false));
  // With nullopt the flag stays false from the line above, while the install itself goes through
  // with the new source.
  ASSERT_TRUE(registry.upsert_index_with_options("zhihu", NpmSource{"zhihu@3"}, true, std::nullopt));
  EXPECT_FALSE(registry.index().at("zhihu").auto_update);

  // What is on disk is exactly the in-memory index, and reads back the same.
  auto reloaded = PluginRegistry::create_in(temp_.path());
  ASSERT_TRUE(reloaded);
  // Two entries, "hand-made" and "zhihu": the refused call for "nobody" left nothing on disk
  // either.
  ASSERT_EQ(reloaded->index().size(), 2u);
  EXPECT_EQ(reloaded->index().at("zhihu").source, registry.index().at("zhihu").source);
  EXPECT_FALSE(reloaded->index().at("hand-made").enabled);
}

TEST_F(RegistryTest, IndexFileLayout) {
  auto registry = open();
  // An empty index is still written, as "{}", which loads again. An empty file would not.
  ASSERT_TRUE(registry.save_index());
  EXPECT_EQ(index_text(), "{}");

  ASSERT_TRUE(registry.upsert_index_preserve_enabled("b", TarballSource{"https://h/b.tgz", "", false}));
  ASSERT_TRUE(registry.upsert_index_preserve_enabled("a", LocalDirSource{"/src/a"}));
  // Fixed times make the text predictable. Setting them changes memory only; the set_auto_update
  // call below concerns "a", yet it brings the time of "b" to disk as well, because every save
  // writes the whole index.
  registry.index().at("a").installed_at = 100;
  registry.index().at("b").installed_at = 200;
  ASSERT_TRUE(registry.set_auto_update("a", false));
  EXPECT_EQ(index_text(),
            "{\n"
            "  \"a\": {\n"
            "    \"enabled\": true,\n"
            "    \"auto_update\": false,\n"
            "    \"source\": {\n"
            "      \"path\": \"/src/a\",\n"
            "      \"type\": \"localDir\"\n"
            "    },\n"
            "    \"installed_at\": 100\n"
            "  },\n"
            "  \"b\": {\n"
            "    \"enabled\": true,\n"
            "    \"auto_update\": true,\n"
            "    \"source\": {\n"
            "      \"official\": false,\n"
            "      \"sha256\": \"\",\n"
            "      \"type\": \"tarball\",\n"
            "      \"url\": \"https://h/b.tgz\"\n"
            "    },\n"
            "    \"installed_at\": 200\n"
            "  }\n"
            "}");
  // Nothing but the index is left in the folder: the write went through a renamed temporary file.
  std::vector<std::string> names;
  // Lists all that is in the folder, so a temporary file left over under any name would show up in
  // the comparison.
  for (const auto& e : std::filesystem::directory_iterator(plugins_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"plugin-index.json"});
}

// A change is made in memory before it is saved and is not rolled back when the save fails. Memory
// and disk then differ until a later save succeeds.
TEST_F(RegistryTest, AFailedSaveKeepsTheChangeInMemoryForTheNextSave) {
  auto registry = open();
  ASSERT_TRUE(registry.set_enabled("a", true));
  const std::string saved = index_text();
  // A folder standing where the file goes makes the rename fail.
  std::filesystem::remove(plugins_ / "plugin-index.json");
  // The child folder keeps the obstacle from being empty, so it cannot simply be replaced by the
  // new file.
  std::filesystem::create_directories(plugins_ / "plugin-index.json" / "child");
  auto failed = registry.set_enabled("a", false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Plugin);
  EXPECT_FALSE(registry.index().at("a").enabled);
  std::filesystem::remove_all(plugins_ / "plugin-index.json");
  // No flag is set again here. The save alone carries the earlier change to disk, and so "enabled"
  // is false in the new text.
  ASSERT_TRUE(registry.save_index());
  EXPECT_NE(index_text(), saved);
  EXPECT_NE(index_text().find("\"enabled\": false"), std::string::npos);
}

}  // namespace
}  // namespace postwren::plugin::registry
