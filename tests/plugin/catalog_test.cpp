/*
 * Checks the plugin catalog from three sides: how its JSON is read, written and refused, what the
 * built-in copy lists, and whether the packed tarballs agree with it. The reader tests feed short
 * texts to parse_manifest_json and compare whole messages or the rewritten text. The other tests
 * mostly start from embedded_manifest() and follow each entry to a hand-written table, to the
 * digest and size of its .tgz, and to the plugin folder the registry lists after unpacking.
 * Tarballs and package sources are read from disk, so a changed source has to be repacked and its
 * new digest and size put into the catalog.
 */
#include "plugin/catalog.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "base/digest.hpp"
#include "base/fs.hpp"
#include "base/json/text_writer.hpp"
#include "plugin/metadata.hpp"
#include "plugin/registry.hpp"
#include "plugin/version.hpp"
#include "plugin_fixture.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::plugin::catalog {
namespace {

// Packed .tgz files and the loose copy of the catalog text are read from here; kPackages holds the
// unpacked sources that PackingIsReproducible packs again.
const std::filesystem::path kTarballs = POSTWREN_OFFICIAL_TARBALL_DIR;
const std::filesystem::path kPackages = POSTWREN_OFFICIAL_PACKAGES_DIR;

// Gives back a marker text when parsing succeeds, so an input that should have been refused shows
// up as a failed comparison instead of a read of an error that is not there.
std::string parse_error(std::string_view text) {
  auto r = parse_manifest_json(text, kRemoteManifestLabel);
  return r ? "<parsed>" : r.error().message();
}

// Stops after the size without a closing brace: the caller appends further keys, or none, and has
// to close the object itself.
constexpr const char* kEntry =
    R"({"id":"zhihu","packageName":"@meridale/postwren-zhihu-plugin","name":"知乎","version":"26.07.2101",)"
    R"("capabilities":["article"],"tarballUrl":"https://d/x.tgz","sha256":"ab","size":3)";

// The argument starts with a comma if it adds keys and must end with the brace that closes the
// entry. For example, a second size key followed by the brace gives one entry that holds the key
// twice.
std::string catalog_with(std::string_view entry_rest) {
  return R"({"schemaVersion":1,"generatedAt":"t","plugins":[)" + std::string(kEntry) + std::string(entry_rest) + "]}";
}

TEST(CatalogReader, ReadsAndWritesEveryKey) {
  // Schema version 2 is read like version 1, and an explicit null for an optional key counts as
  // absent.
  auto empty = parse_manifest_json(R"({"schemaVersion":2,"generatedAt":"g","minDesktopVersion":null,"plugins":[]})",
                                   kRemoteManifestLabel);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(empty->schema_version, 2u);
  EXPECT_TRUE(empty->plugins.empty());
  EXPECT_FALSE(empty->min_desktop_version);

  // An optional key set to null and an unknown key holding a nested object are both accepted; the
  // text written below shows what becomes of them.
  auto one = parse_manifest_json(catalog_with(R"(,"icon":null,"future":{"x":1}})"), kRemoteManifestLabel);
  ASSERT_TRUE(one) << one.error().message();
  ASSERT_EQ(one->plugins.size(), 1u);
  EXPECT_FALSE(one->plugins[0].icon);
  // Every key in order, null for what is absent, the unknown key dropped.
  EXPECT_EQ(*base::json::write_compact(to_value(*one)),
            R"({"schemaVersion":1,"generatedAt":"t","minDesktopVersion":null,"plugins":[)"
            R"({"id":"zhihu","packageName":"@meridale/postwren-zhihu-plugin","name":"知乎","version":"26.07.2101",)"
            R"("icon":null,"homepage":null,"capabilities":["article"],"tarballUrl":"https://d/x.tgz","sha256":"ab",)"
            R"("size":3,"minDesktopVersion":null,"releaseNotes":null}]})");
}

TEST(CatalogReader, Refusals) {
  const std::string prefix = "Plugin error: parse remote official plugins manifest failed: ";
  struct Case {
    std::string text;
    std::string error;
  };
  // Positions point at the last byte read when the fault is noticed: -1 ends in column 19, and a
  // missing field is reported at the closing brace. Columns count bytes, not characters. The text
  // before the appended part is 229 bytes long, with the two Chinese characters of the name
  // counting as six, so the second size key ends in column 236 and the 7 stands in column 238.
  const Case cases[] = {
      {R"({"schemaVersion":-1,"generatedAt":"g","plugins":[]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {R"({"schemaVersion":1.5,"generatedAt":"g","plugins":[]})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 20"},
      {R"({"schemaVersion":1,"plugins":[]})", "missing field `generatedAt` at line 1 column 32"},
      {R"({"schemaVersion":1,"generatedAt":"g","generatedAt":"h","plugins":[]})",
       "duplicate field `generatedAt` at line 1 column 50"},
      {catalog_with(R"(,"size":4})"), "duplicate field `size` at line 1 column 236"},
      {catalog_with(R"(,"icon":7})"), "invalid type: integer `7`, expected a string at line 1 column 238"},
      {R"({"schemaVersion":1,"generatedAt":"g","plugins":[{"id":"x"}]})",
       "missing field `packageName` at line 1 column 58"},
      {"not json", "expected value at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), prefix + c.error) << c.text;
  // The label passed in decides whether the message speaks of the embedded or the remote manifest;
  // the rest of the text has the same form.
  auto embedded_label = parse_manifest_json("", kEmbeddedManifestLabel);
  ASSERT_FALSE(embedded_label);
  EXPECT_EQ(
      embedded_label.error().message(),
      "Plugin error: parse embedded official plugins manifest failed: EOF while parsing a value at line 1 column 0");
}

// The built-in catalog as published: order, names, capabilities and icon kinds.
struct Published {
  const char* id;
  const char* name;
  std::vector<std::string> capabilities;
  char icon_kind;  // F: the platform's own favicon, I: an image file elsewhere, M: the maker's image host
};

// Rows are sorted by id and compared with the catalog by position, so a new plugin has to be
// inserted at the same place in both.
const std::vector<Published>& published() {
  const std::vector<std::string> basic{"article", "draft", "image_upload"};
  static const std::vector<Published> table{
      {"51cto", "51CTO", basic, 'F'},
      {"baijiahao", "百家号", basic, 'F'},
      {"bilibili", "哔哩哔哩", basic, 'F'},
      {"cnblogs", "博客园", basic, 'F'},
      {"csdn", "CSDN", basic, 'I'},
      {"douban", "豆瓣", basic, 'F'},
      {"eastmoney", "东方财富", {"article", "draft", "image_upload", "cover"}, 'F'},
      {"imooc", "慕课手记", basic, 'F'},
      {"jianshu", "简书", {"article", "draft", "categories", "page"}, 'M'},
      {"juejin", "掘金", {"article", "draft", "image_upload", "categories", "tags", "cover"}, 'I'},
      {"modb", "墨天轮", {"article", "draft", "tags", "cover", "page"}, 'F'},
      {"oschina", "开源中国", basic, 'F'},
      {"segmentfault", "思否", basic, 'I'},
      {"sohu", "搜狐号", basic, 'F'},
      {"sspai", "少数派", {"article", "draft", "page", "cover"}, 'M'},
      {"typecho", "Typecho", {"article", "draft", "categories", "page"}, 'I'},
      {"weibo", "微博", {"article", "draft", "image_upload", "cover"}, 'F'},
      {"weixin", "微信公众号", basic, 'F'},
      {"woshipm", "人人都是产品经理", basic, 'F'},
      {"xueqiu", "雪球", basic, 'I'},
      {"yuque", "语雀", basic, 'I'},
      {"zhihu", "知乎", {"article", "draft", "image_upload", "tags", "cover"}, 'F'},
      {"zip-download", "Markdown 压缩包", {"article"}, 'I'},
  };
  return table;
}

std::string host_of(std::string_view url) {
  std::smatch m;
  std::string s(url);
  return std::regex_search(s, m, std::regex("^https://([^/?#]+)")) ? m[1].str() : "";
}

// The last two labels of a host: "zhuanlan.zhihu.com" and "www.zhihu.com" are one site.
std::string site_of(const std::string& host) {
  // Finds the last dot, then the one before it: in "img.cdn.example" these are at 7 and 3, and the
  // result is "cdn.example". A host with one dot or none is returned whole.
  const auto last = host.rfind('.');
  const auto before = last == std::string::npos ? std::string::npos : host.rfind('.', last - 1);
  return before == std::string::npos ? host : host.substr(before + 1);
}

TEST(BuiltInCatalog, MatchesThePublishedList) {
  auto builtin = embedded_manifest();
  ASSERT_TRUE(builtin) << builtin.error().message();
  EXPECT_EQ(builtin->schema_version, 1u);
  EXPECT_EQ(builtin->generated_at, "2026-07-21T14:36:27.254Z");
  EXPECT_EQ(builtin->min_desktop_version, "1.0.0");
  // Stops the test on a different count, because the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(builtin->plugins.size(), published().size());
  // Addresses are made by plain concatenation further down, so the prefix has to bring its own
  // final slash.
  const std::string download_prefix(kOfficialDownloadPrefix);
  EXPECT_TRUE(download_prefix.starts_with("https://") && download_prefix.ends_with("/")) << download_prefix;
  const std::string maker_host = "img.postwren.example";

  for (std::size_t i = 0; i < published().size(); ++i) {
    const Published& p = published()[i];
    const OfficialPluginCatalogEntry& e = builtin->plugins[i];
    SCOPED_TRACE(p.id);
    EXPECT_EQ(e.id, p.id);
    EXPECT_EQ(e.name, p.name);
    EXPECT_EQ(e.capabilities, p.capabilities);
    EXPECT_EQ(e.version, "26.07.2101");
    EXPECT_EQ(e.package_name, "@meridale/postwren-" + e.id + "-plugin");
    EXPECT_TRUE(std::regex_match(e.sha256, std::regex("[0-9a-f]{64}"))) << e.sha256;
    // The query carries the first 16 of the 64 digest digits, so changing a tarball normally
    // changes its address too, and both have to be updated together.
    EXPECT_EQ(e.tarball_url, download_prefix + "postwren-" + e.id + "-plugin.tgz?h=" + e.sha256.substr(0, 16));
    EXPECT_FALSE(e.min_desktop_version);
    EXPECT_EQ(e.release_notes, e.name + "官方插件");
    EXPECT_TRUE(metadata::validate_plugin_id(e.id));
    EXPECT_TRUE(version::validate_plugin_version(e.version));

    // The one entry that belongs to no platform and so has no homepage. Its home_host below stays
    // empty, which is why its row cannot use the icon kinds that compare sites.
    if (e.id == "zip-download") {
      EXPECT_FALSE(e.homepage);
    } else {
      ASSERT_TRUE(e.homepage);
      EXPECT_FALSE(host_of(*e.homepage).empty()) << *e.homepage;
    }
    ASSERT_TRUE(e.icon);
    EXPECT_TRUE(metadata::is_displayable_icon_url(*e.icon));
    const std::string icon_host = host_of(*e.icon);
    const std::string home_host = e.homepage ? host_of(*e.homepage) : "";
    switch (p.icon_kind) {
      // The icon may sit on another subdomain than the homepage, but has to be the favicon at the
      // root of a host of the same site.
      case 'F':
        EXPECT_EQ(*e.icon, "https://" + icon_host + "/favicon.ico");
        EXPECT_EQ(site_of(icon_host), site_of(home_host));
        break;
      case 'M': {
        // What follows the image host is itself named after the plugin's site, so site_of is
        // applied to the path: "a.example.org" gives "example.org", to be compared with the site
        // of the homepage.
        const std::string path = e.icon->substr(("https://" + maker_host + "/").size());
        EXPECT_TRUE(e.icon->starts_with("https://" + maker_host + "/")) << *e.icon;
        EXPECT_EQ(site_of(path), site_of(home_host)) << *e.icon;
        break;
      }
      default:
        EXPECT_TRUE(std::regex_search(*e.icon, std::regex("\\.(ico|png|jpg)$"))) << *e.icon;
        EXPECT_NE(icon_host, home_host);
    }
  }
}

TEST(BuiltInCatalog, TextIsTheWriterOutputOfItsRecords) {
  auto builtin = embedded_manifest();
  ASSERT_TRUE(builtin);
  // Compares byte for byte, so the embedded text has to keep the writer's indentation, key order
  // and ending; an edit by hand that only moves white space fails here.
  EXPECT_EQ(*base::json::write_pretty(to_value(*builtin)), kEmbeddedOfficialManifest);
  // The same text is kept beside the tarballs under the remote copy's name.
  EXPECT_EQ(*base::fs::read_file(kTarballs / "postwren-plugins-latest.json"), kEmbeddedOfficialManifest);
}

struct TarEntry {
  std::string path;
  std::string data;
  mode_t mode;
  la_int64_t uid, gid;
  time_t mtime;
};

// Reads the whole archive into memory. The loop ends on the first header result other than
// ARCHIVE_OK, be it the end or an error, so callers have to check the number of entries they get.
std::vector<TarEntry> read_tarball(const std::filesystem::path& file) {
  std::vector<TarEntry> out;
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  EXPECT_EQ(archive_read_open_filename(a, file.c_str(), 10240), ARCHIVE_OK) << archive_error_string(a);
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    // The library reuses the entry object for the next header, so all values are copied out before
    // the loop goes on.
    TarEntry e{archive_entry_pathname(entry), {},
               archive_entry_mode(entry),     archive_entry_uid(entry),
               archive_entry_gid(entry),      archive_entry_mtime(entry)};
    // The buffer gets the size from the header first, because archive_read_data writes into it and
    // does not grow it.
    e.data.resize(static_cast<std::size_t>(archive_entry_size(entry)));
    archive_read_data(a, e.data.data(), e.data.size());
    out.push_back(std::move(e));
  }
  archive_read_free(a);
  return out;
}

TEST(BuiltInCatalog, DigestsAndSizesAreThoseOfThePackedTarballs) {
  auto builtin = embedded_manifest();
  ASSERT_TRUE(builtin);
  for (const auto& e : builtin->plugins) {
    SCOPED_TRACE(e.id);
    auto bytes = base::fs::read_file(kTarballs / ("postwren-" + e.id + "-plugin.tgz"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(e.sha256, base::digest::sha256_hex(*bytes));
    // This is the size of the compressed file as downloaded, not of its unpacked contents.
    EXPECT_EQ(e.size, bytes->size());
  }
}

TEST(OfficialTarballs, AreNpmPackagesOfTheCatalogsPlugins) {
  test_support::TempDir data;
  auto builtin = embedded_manifest();
  ASSERT_TRUE(builtin);
  for (const auto& e : builtin->plugins) {
    SCOPED_TRACE(e.id);
    const auto entries = read_tarball(kTarballs / ("postwren-" + e.id + "-plugin.tgz"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "package/dist/adapter.iife.js");
    EXPECT_EQ(entries[1].path, "package/package.json");
    // Fixed owner, mode and time for both files are part of what makes packing repeatable. The
    // mode includes the file type bits. Dropping "package/" turns package/dist/adapter.iife.js
    // into dist/adapter.iife.js below the plugin's folder.
    for (const auto& t : entries) {
      EXPECT_EQ(t.mode, S_IFREG | 0644);
      EXPECT_EQ(t.uid, 0);
      EXPECT_EQ(t.gid, 0);
      EXPECT_EQ(t.mtime, 499162500);
      // Placed as an installer leaves it, the package is a plugin folder of its own.
      test::write_file(data.path() / "plugins" / e.id / t.path.substr(std::string("package/").size()), t.data);
    }
    EXPECT_NE(entries[0].data.find("pluginId: \"" + e.id + "\""), std::string::npos);
  }

  auto registry = registry::PluginRegistry::create_in(data.path());
  ASSERT_TRUE(registry);
  auto listed = registry->list();
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), builtin->plugins.size());
  // The registry's order is not relied on. As the counts agree and at() throws for an id that is
  // missing, each catalog plugin is listed exactly once.
  std::map<std::string, types::PluginInfo> by_id;
  for (auto& info : *listed) by_id.emplace(info.id, info);
  for (const auto& e : builtin->plugins) {
    SCOPED_TRACE(e.id);
    const types::PluginInfo& info = by_id.at(e.id);
    EXPECT_EQ(info.name, e.name);
    EXPECT_EQ(info.version, e.version);
    EXPECT_EQ(info.package_name, e.package_name);
    EXPECT_EQ(info.icon, e.icon);
    EXPECT_EQ(info.homepage, e.homepage);
    // Capabilities are checked through the package description itself, read from the folder
    // written above.
    auto manifest = metadata::parse_manifest(data.path() / "plugins" / e.id);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->capabilities, e.capabilities);
  }
}

TEST(OfficialTarballs, PackingIsReproducible) {
  // The same sources with other times and modes give the same bytes.
  test_support::TempDir temp;
  const auto copy = temp.path() / "zhihu";
  std::filesystem::copy(kPackages / "zhihu", copy, std::filesystem::copy_options::recursive);
  for (const auto& f : std::filesystem::recursive_directory_iterator(copy)) {
    if (f.is_regular_file()) {
      ::chmod(f.path().c_str(), 0600);
      std::filesystem::last_write_time(f.path(), std::filesystem::file_time_type::clock::now());
    }
  }
  const auto out = temp.path() / "again.tgz";
  // The command goes through the shell, hence the quotes around both paths.
  const std::string command =
      std::string(POSTWREN_OFFICIAL_PACKER) + " pack '" + copy.string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The comparison is with the published tarball, not with a second fresh one, so a source edited
  // without repacking fails here as well.
  EXPECT_EQ(*base::fs::read_file(out), *base::fs::read_file(kTarballs / "postwren-zhihu-plugin.tgz"));
}

}  // namespace
}  // namespace postwren::plugin::catalog
