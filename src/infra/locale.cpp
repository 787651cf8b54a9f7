/*
 * Maps a locale tag, or the first language the system reports, to one of the interface languages.
 */
#include "infra/locale.hpp"

#include <array>
#include <utility>

#include "platform/sysinfo.hpp"

namespace postwren::infra::locale {

std::string normalize_locale(std::string_view tag) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kChinese{{
      {"zh", "zh-CN"},
      {"zh_CN", "zh-CN"},
      {"zh-CN", "zh-CN"},
      {"zh-Hans", "zh-CN"},
      {"zh-Hans-CN", "zh-CN"},
      {"zh-HK", "zh-HK"},
      {"zh_HK", "zh-HK"},
      {"zh-Hant-HK", "zh-HK"},
      {"zh-TW", "zh-TW"},
      {"zh_TW", "zh-TW"},
      {"zh-Hant", "zh-TW"},
      {"zh-Hant-TW", "zh-TW"},
  }};
  // Compares whole tags, so an unlisted form such as "zh-SG" matches nothing here or below and
  // ends as "en".
  for (const auto& [form, code] : kChinese) {
    if (tag == form) return std::string(code);
  }
  static constexpr std::array<std::string_view, 6> kTwoLetter{"en", "fr", "de", "ja", "ko", "ru"};
  if (tag.size() >= 2) {
    for (auto code : kTwoLetter) {
      // Only two bytes count: "fr_CA.UTF-8" gives "fr". The size check above keeps one-letter tags
      // out.
      if (tag.substr(0, 2) == code) return std::string(code);
    }
  }
  return "en";
}

std::string detect_system_language() {
  auto languages = platform::sysinfo::preferred_languages();
  if (languages.empty()) return "en";
  return normalize_locale(languages.front());
}

}  // namespace postwren::infra::locale
