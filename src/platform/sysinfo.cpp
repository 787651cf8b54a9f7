/*
 * Reads the distribution's name and version from os-release text, and the user's languages from
 * the locale environment variables. Both are parsed leniently: lines and entries that give nothing
 * usable are skipped, and the distribution falls back to fixed defaults, while the language list
 * may end up empty.
 */
#include "platform/sysinfo.hpp"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace postwren::platform::sysinfo {

namespace {

// "zh_CN.UTF-8@pinyin" -> "zh_CN"; "C" and "POSIX" -> "".
std::string language_of(std::string_view locale) {
  // The cut comes before the comparison, so "C.UTF-8" also counts as "C" and gives an empty
  // string.
  auto cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  if (locale == "C" || locale == "POSIX") return {};
  return std::string(locale);
}

// The value of one os-release assignment: quotes removed, backslash escapes resolved.
std::string unquote(std::string_view value) {
  // The size check keeps a lone quote from serving as both the opening and the closing one. Values
  // without matching quotes are returned unchanged, backslashes included.
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front()) {
    return std::string(value);
  }
  std::string out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // A backslash is dropped only when another character follows it before the closing quote:
    // "a\"b" gives a"b, while the last backslash in "a\" is kept.
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

// "12" -> "12.0.0", "22.04" -> "22.4.0"; nothing for a version that is not one to
// three dot-separated numbers.
std::optional<std::string> semantic_version(std::string_view text) {
  std::vector<unsigned long long> parts;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    unsigned long long n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // Refuses an empty part ("12."), a part with other characters ("4b") and a number too large
    // for the type. Leading zeros vanish in the conversion, so "04" becomes 4.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (parts.size() > 3) return std::nullopt;
  parts.resize(3, 0);
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

}  // namespace

OsRelease parse_os_release(std::string_view text) {
  OsRelease out{"Linux", "Unknown"};
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline consumes the rest of the text, which ends the loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string value = unquote(line.substr(eq + 1));
    // An empty value leaves the default or an earlier value in place; otherwise the last
    // assignment of a key wins.
    if (value.empty()) continue;
    if (key == "NAME") out.name = value;
    if (key == "VERSION_ID") out.version = semantic_version(value).value_or(value);
  }
  return out;
}

OsRelease os_release() {
  // The first file that opens decides alone, even when it lacks a key; with neither, parsing empty
  // text yields the defaults.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_os_release(text.str());
  }
  return parse_os_release("");
}

std::vector<std::string> preferred_languages() {
  std::vector<std::string> out;
  const char* lc_all = std::getenv("LC_ALL");
  const char* lc_messages = std::getenv("LC_MESSAGES");
  const char* lang = std::getenv("LANG");
  const char* primary = nullptr;
  for (const char* v : {lc_all, lc_messages, lang}) {
    if (v && *v) {
      primary = v;
      break;
    }
  }
  // As gettext does, LANGUAGE counts only when the locale is not "C".
  const char* language = std::getenv("LANGUAGE");
  // LANGUAGE is ignored only when a locale is set and names no language: LC_ALL=C with LANGUAGE=de
  // gives an empty list. With no locale variable set, LANGUAGE still counts.
  if (language && *language && !(primary && language_of(primary).empty())) {
    std::string_view list(language);
    while (!list.empty()) {
      auto colon = list.find(':');
      auto entry = language_of(list.substr(0, colon));
      if (!entry.empty()) out.push_back(entry);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  // Reached with an empty list when LANGUAGE was unset, ignored or named no language, as "C" does.
  if (out.empty() && primary) {
    auto entry = language_of(primary);
    if (!entry.empty()) out.push_back(entry);
  }
  return out;
}

}  // namespace postwren::platform::sysinfo
