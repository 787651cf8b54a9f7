#include "platform/sysinfo.hpp"

#include <cstdlib>
#include <string_view>

namespace postwren::platform::sysinfo {

namespace {

// "zh_CN.UTF-8@pinyin" -> "zh_CN"; "C" and "POSIX" -> "".
std::string language_of(std::string_view locale) {
  auto cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  if (locale == "C" || locale == "POSIX") return {};
  return std::string(locale);
}

}  // namespace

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
  if (out.empty() && primary) {
    auto entry = language_of(primary);
    if (!entry.empty()) out.push_back(entry);
  }
  return out;
}

}  // namespace postwren::platform::sysinfo
