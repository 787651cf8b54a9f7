// Build tool for the official plugin packages kept in this folder.
//
//   postwren_official_packer pack <package folder> <tarball>
//     packs the folder as an npm-layout gzip tarball: every file under "package/",
//     in byte order of its path, with fixed times, owners and modes, so that the
//     same sources always give the same bytes;
//   postwren_official_packer catalog <source out> <json out> <download prefix> {<package folder> <tarball>}...
//     writes the built-in catalog (as JSON, and as a C++ source defining the catalog
//     constants) from the packages' descriptions and the digests and sizes of their
//     tarballs.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/build_tool.hpp"
#include "base/digest.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/text_writer.hpp"
#include "plugin/catalog.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = postwren::base::json;
namespace catalog = postwren::plugin::catalog;

// The catalog's header, as published.
constexpr std::uint32_t kSchemaVersion = 1;
constexpr const char* kGeneratedAt = "2026-07-21T14:36:27.254Z";
constexpr const char* kMinDesktopVersion = "1.0.0";
constexpr const char* kReleaseNotesSuffix = "官方插件";

// The time npm gives every entry of a packed package (1985-10-26T08:15:00Z).
constexpr time_t kEntryTime = 499162500;

struct Section {
  std::string id;
  std::string name;
  std::optional<std::string> icon;
  std::optional<std::string> homepage;
  std::vector<std::string> capabilities;
};

struct Package {
  std::string name;
  std::string version;
  Section postwren;
};

}  // namespace

namespace postwren::base::json {
template <>
struct Reader<Section> {
  static Result<Section> read(const Node& node) {
    static const auto record = Record<Section>("Section")
                                   .required("id", &Section::id)
                                   .required("name", &Section::name)
                                   .optional("icon", &Section::icon)
                                   .optional("homepage", &Section::homepage)
                                   .required("capabilities", &Section::capabilities);
    return record.read(node);
  }
};
template <>
struct Reader<Package> {
  static Result<Package> read(const Node& node) {
    static const auto record = Record<Package>("Package")
                                   .required("name", &Package::name)
                                   .required("version", &Package::version)
                                   .required("postwren", &Package::postwren);
    return record.read(node);
  }
};
}  // namespace postwren::base::json

namespace {

using postwren::base::build_tool::fail;
using postwren::base::build_tool::read_or_fail;
using postwren::base::build_tool::write_or_fail;

// The package's files relative to its folder, in byte order.
std::vector<std::string> package_files(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_directory()) continue;
    if (!entry.is_regular_file() || entry.is_symlink()) fail(entry.path().string() + ": not a regular file");
    files.push_back(entry.path().lexically_relative(folder).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void check(archive* a, int status, const char* step) {
  if (status < ARCHIVE_WARN) fail(std::string(step) + ": " + archive_error_string(a));
}

void pack(const fs::path& folder, const fs::path& tarball) {
  const auto partial = fs::path(tarball.string() + ".partial");
  archive* a = archive_write_new();
  check(a, archive_write_set_format_ustar(a), "tar format");
  check(a, archive_write_add_filter_gzip(a), "gzip filter");
  // No time stamp in the gzip header, and no padding after the compressed stream.
  check(a, archive_write_set_filter_option(a, "gzip", "timestamp", nullptr), "gzip time stamp");
  check(a, archive_write_set_bytes_in_last_block(a, 1), "last block");
  check(a, archive_write_open_filename(a, partial.c_str()), "open");
  for (const auto& relative : package_files(folder)) {
    const std::string data = read_or_fail(folder / relative);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, ("package/" + relative).c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    archive_entry_set_mtime(entry, kEntryTime, 0);
    check(a, archive_write_header(a, entry), "entry header");
    if (archive_write_data(a, data.data(), data.size()) != static_cast<la_ssize_t>(data.size())) {
      fail(relative + ": " + archive_error_string(a));
    }
    archive_entry_free(entry);
  }
  check(a, archive_write_close(a), "close");
  archive_write_free(a);
  std::error_code ec;
  fs::rename(partial, tarball, ec);
  if (ec) fail(tarball.string() + ": " + ec.message());
}

catalog::OfficialPluginCatalogEntry catalog_entry(const fs::path& folder, const fs::path& tarball,
                                                  const std::string& prefix) {
  auto package = json::read_text<Package>(read_or_fail(folder / "package.json"));
  if (!package) fail((folder / "package.json").string() + ": " + package.error().message());
  const std::string bytes = read_or_fail(tarball);
  const std::string sha256 = postwren::base::digest::sha256_hex(bytes);
  const Section& s = package->postwren;
  return catalog::OfficialPluginCatalogEntry{
      .id = s.id,
      .package_name = package->name,
      .name = s.name,
      .version = package->version,
      .icon = s.icon,
      .homepage = s.homepage,
      .capabilities = s.capabilities,
      .tarball_url = prefix + tarball.filename().string() + "?h=" + sha256.substr(0, 16),
      .sha256 = sha256,
      .size = bytes.size(),
      .min_desktop_version = std::nullopt,
      .release_notes = s.name + kReleaseNotesSuffix,
  };
}

void write_catalog(const fs::path& source_out, const fs::path& json_out, const std::string& prefix,
                   const std::vector<std::pair<fs::path, fs::path>>& packages) {
  catalog::OfficialPluginsManifest manifest{
      .schema_version = kSchemaVersion,
      .generated_at = kGeneratedAt,
      .min_desktop_version = kMinDesktopVersion,
      .plugins = {},
  };
  for (const auto& [folder, tarball] : packages) manifest.plugins.push_back(catalog_entry(folder, tarball, prefix));
  auto text = json::write_pretty(catalog::to_value(manifest));
  if (!text) fail("catalog: " + text.error().reason());

  constexpr std::string_view delimiter = "postwren_catalog";
  if (text->find(")" + std::string(delimiter)) != std::string::npos || prefix.find(')') != std::string::npos) {
    fail("catalog text cannot be embedded as a raw string");
  }
  const std::string source =
      "// Generated by postwren_official_packer from the official plugin packages; do not edit.\n"
      "#include \"plugin/catalog.hpp\"\n\n"
      "namespace postwren::plugin::catalog {\n\n"
      "const std::string_view kOfficialDownloadPrefix = R\"" +
      std::string(delimiter) + "(" + prefix + ")" + std::string(delimiter) +
      "\";\n\n"
      "const std::string_view kEmbeddedOfficialManifest = R\"" +
      std::string(delimiter) + "(" + *text + ")" + std::string(delimiter) +
      "\";\n\n"
      "}  // namespace postwren::plugin::catalog\n";
  write_or_fail(json_out, *text);
  write_or_fail(source_out, source);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "pack") {
    pack(args[1], args[2]);
    return 0;
  }
  if (args.size() >= 4 && args[0] == "catalog" && args.size() % 2 == 0) {
    std::vector<std::pair<fs::path, fs::path>> packages;
    for (std::size_t i = 4; i + 1 < args.size(); i += 2) packages.emplace_back(args[i], args[i + 1]);
    write_catalog(args[1], args[2], args[3], packages);
    return 0;
  }
  std::fprintf(stderr,
               "usage: postwren_official_packer pack <package folder> <tarball>\n"
               "       postwren_official_packer catalog <source out> <json out> <download prefix> "
               "{<package folder> <tarball>}...\n");
  return 2;
}
