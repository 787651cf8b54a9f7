// The nine interface languages and how a locale tag maps onto them.
#pragma once

#include <string>
#include <string_view>

namespace postwren::infra::locale {

// "zh-CN", "zh-HK", "zh-TW", "en", "fr", "de", "ja", "ko" or "ru". Exact and
// case-sensitive: the listed Chinese forms, then the first two bytes for the other
// languages, and "en" for everything else.
std::string normalize_locale(std::string_view tag);

// The user's most preferred language, normalised; "en" when the system names none.
std::string detect_system_language();

}  // namespace postwren::infra::locale
