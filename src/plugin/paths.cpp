/*
 * Set-aside folder names are built and parsed from one table of suffixes, so a name made from a
 * valid id reads back as the same kind, id and time. The path helpers are steps for a caller to
 * combine: join only puts a path together, and is_within only compares components, so links and
 * ".." have to be resolved between the two. The text helpers differ in strictness: file contents
 * that are not UTF-8 are refused, while a path is shown with replacements.
 */
#include "plugin/paths.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "plugin/metadata.hpp"

namespace postwren::plugin::paths {

std::filesystem::path plugin_dir_in(const std::filesystem::path& app_data_dir) { return app_data_dir / "plugins"; }

namespace {

struct AsideSuffix {
  AsideKind kind;
  std::string_view text;
};
// Needs a row for each AsideKind, since aside_folder_name uses the row it finds without testing
// for the end. No text is the start of another, so the order of rows does not matter.
constexpr AsideSuffix kAsideSuffixes[] = {
    {AsideKind::Incoming, ".incoming-"},
    {AsideKind::Backup, ".backup-"},
    {AsideKind::Discard, ".discard-"},
};

}  // namespace

std::string aside_folder_name(AsideKind kind, std::string_view id, std::uint64_t seconds) {
  const auto* suffix = std::find_if(std::begin(kAsideSuffixes), std::end(kAsideSuffixes),
                                    [kind](const AsideSuffix& s) { return s.kind == kind; });
  return std::string(id) + std::string(suffix->text) + std::to_string(seconds);
}

std::optional<AsideFolder> parse_aside_folder_name(std::string_view name) {
  // A plugin id holds no ".", so the last one starts the suffix.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // "demo.backup-170" gives the id "demo" and the suffix ".backup-170", which leaves "170" once
  // the known text is removed.
  const std::string_view id = name.substr(0, dot);
  std::string_view suffix = name.substr(dot);
  const auto* known = std::find_if(std::begin(kAsideSuffixes), std::end(kAsideSuffixes),
                                   [suffix](const AsideSuffix& s) { return suffix.starts_with(s.text); });
  if (known == std::end(kAsideSuffixes)) return std::nullopt;
  const AsideKind kind = known->kind;
  suffix.remove_prefix(known->text.size());
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(suffix.data(), suffix.data() + suffix.size(), seconds);
  // from_chars stops at the first character that is no digit, so "12x" is caught by comparing the
  // end, and a number beyond 64 bits by the error code.
  if (suffix.empty() || error != std::errc() || end != suffix.data() + suffix.size()) return std::nullopt;
  if (!metadata::validate_plugin_id(id)) return std::nullopt;
  return AsideFolder{kind, std::string(id), seconds};
}

std::expected<std::filesystem::path, std::string> join(const std::filesystem::path& base, std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("file name contained an unexpected NUL byte"));
  }
  return base / relative;
}

bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // The walk stops at the first difference or at the end of the shorter path. Only when all
  // components of `outer` were matched does it stand at the end of `outer`, so equal paths count
  // as within and an `inner` that is shorter does not.
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto text = base::fs::read_regular_file(path);
  if (!text) return std::unexpected(text.error().message());
  if (!base::utf8::is_valid(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

// Different paths can give the same text once bytes are replaced, so the result is not a
// dependable way back to the file.
std::string display_text(const std::filesystem::path& path) { return base::utf8::lossy(path.native()); }

}  // namespace postwren::plugin::paths
