/*
 * Checks how a locale tag is reduced to an interface language, how the preferred language is read
 * from the environment, and where the application's data folder lies. Detection and folder lookup
 * depend on process-wide variables, so the tests pin these through ScopedEnv before the call. A
 * raw value such as "zh_CN.UTF-8" must end as the same code that the tag table gives, "zh-CN".
 */
#include <gtest/gtest.h>

#include "infra/locale.hpp"
#include "infra/paths.hpp"
#include "platform/sysinfo.hpp"
#include "test_support/env.hpp"
#include "test_support/headless_app.hpp"

namespace postwren::infra {
namespace {

TEST(Locale, NormalizesTags) {
  // Matching is case-sensitive, and Chinese tags must match a known form: "zh-SG" and "zh-Hans-HK"
  // fall back to "en", not to a nearby Chinese variant. Other languages go by their first two
  // letters, so "rus" gives "ru".
  const std::pair<std::string, std::string> cases[] = {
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
      {"zh-Hans-HK", "en"},
      {"zh-SG", "en"},
      {"zh-hans", "en"},
      {"ZH-CN", "en"},
      {"en-US", "en"},
      {"fr_CA", "fr"},
      {"rus", "ru"},
      {"english", "en"},
      {"de", "de"},
      {"ja_JP", "ja"},
      {"ko", "ko"},
      {"pt-BR", "en"},
      {"jp", "en"},
      {"e", "en"},
      {"", "en"},
      {"FR", "en"},
  };
  for (const auto& [tag, code] : cases) EXPECT_EQ(locale::normalize_locale(tag), code) << tag;
}

TEST(Locale, DetectsTheSystemLanguageFromTheLinuxEnvironment) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::string expected;
  };
  // LC_ALL and LC_MESSAGES each win over LANG, and LANGUAGE wins over a LANG that names a real
  // language.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "zh_CN.UTF-8", "zh-CN"},
      {nullptr, nullptr, nullptr, "zh_TW.Big5@stroke", "zh-TW"},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", "de"},
      {nullptr, "fr_FR.UTF-8", nullptr, "de_DE.UTF-8", "fr"},
      {nullptr, nullptr, "ja_JP.UTF-8", "de_DE.UTF-8", "ja"},
      {"ru:en", nullptr, nullptr, "de_DE.UTF-8", "ru"},
      {"", nullptr, nullptr, "ko_KR", "ko"},
      {"fr", nullptr, nullptr, "C", "en"},  // LANGUAGE is ignored under the C locale
      {nullptr, nullptr, nullptr, "C.UTF-8", "en"},
      {nullptr, nullptr, nullptr, "POSIX", "en"},
      {nullptr, nullptr, nullptr, nullptr, "en"},
  };
  for (const auto& c : cases) {
    test_support::ScopedEnv env;
    env.set("LANGUAGE", c.language).set("LC_ALL", c.lc_all).set("LC_MESSAGES", c.lc_messages).set("LANG", c.lang);
    EXPECT_EQ(locale::detect_system_language(), c.expected) << (c.lang ? c.lang : "(none)");
  }
}

TEST(Sysinfo, PreferredLanguagesStripCodesetAndModifier) {
  test_support::ScopedEnv env;
  // Splitting at the colons gives four entries; the empty one is dropped and ".UTF-8" and "@euro"
  // are cut off. The territory in "pt_BR" stays, and LANG adds no entry.
  env.set("LANGUAGE", "pt_BR.UTF-8:de@euro::en")
      .set("LC_ALL", nullptr)
      .set("LC_MESSAGES", nullptr)
      .set("LANG", "en_US");
  EXPECT_EQ(platform::sysinfo::preferred_languages(), (std::vector<std::string>{"pt_BR", "de", "en"}));
}

TEST(Paths, AppDataDirFollowsXdgAndHome) {
  test_support::HeadlessApp app;
  auto dir = paths::app_data_dir(app.handle());
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, app.data_dir());
  EXPECT_FALSE(std::filesystem::exists(*dir));  // not created here
  {
    test_support::ScopedEnv env;
    env.set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(*paths::app_data_dir(app.handle()),
              std::filesystem::path(std::getenv("HOME")) / ".local/share/example.postwren.test");
  }
  test_support::ScopedEnv env;
  // A relative XDG_DATA_HOME does not count, so without HOME no base folder is left and the lookup
  // fails.
  env.set("XDG_DATA_HOME", "relative/ignored").set("HOME", nullptr);
  auto none = paths::app_data_dir(app.handle());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Path resolution failed: unknown path");
}

}  // namespace
}  // namespace postwren::infra
