#include <gtest/gtest.h>

#include "base/json/text_writer.hpp"
#include "infra/locale.hpp"
#include "infra/paths.hpp"
#include "platform/sysinfo.hpp"
#include "test_support/env.hpp"
#include "test_support/headless_app.hpp"

namespace postwren::infra {
namespace {

TEST(Locale, NormalizesTags) {
  const std::pair<std::string, std::string> cases[] = {
      {"zh", "zh-CN"},     {"zh_CN", "zh-CN"},      {"zh-CN", "zh-CN"},      {"zh-Hans", "zh-CN"},
      {"zh-Hans-CN", "zh-CN"}, {"zh-HK", "zh-HK"},   {"zh_HK", "zh-HK"},      {"zh-Hant-HK", "zh-HK"},
      {"zh-TW", "zh-TW"},  {"zh_TW", "zh-TW"},      {"zh-Hant", "zh-TW"},    {"zh-Hant-TW", "zh-TW"},
      {"zh-Hans-HK", "en"}, {"zh-SG", "en"},        {"zh-hans", "en"},       {"ZH-CN", "en"},
      {"en-US", "en"},     {"fr_CA", "fr"},         {"rus", "ru"},           {"english", "en"},
      {"de", "de"},        {"ja_JP", "ja"},         {"ko", "ko"},            {"pt-BR", "en"},
      {"jp", "en"},        {"e", "en"},             {"", "en"},              {"FR", "en"},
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
  env.set("LANGUAGE", "pt_BR.UTF-8:de@euro::en").set("LC_ALL", nullptr).set("LC_MESSAGES", nullptr).set("LANG", "en_US");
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
  env.set("XDG_DATA_HOME", "relative/ignored").set("HOME", nullptr);
  auto none = paths::app_data_dir(app.handle());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Path resolution failed: unknown path");
}

TEST(BrowserEngine, JsonForms) {
  using paths::BrowserEngine;
  auto read = [](std::string text) { return base::json::read_text<BrowserEngine>(text); };
  EXPECT_EQ(*read(R"("auto")"), BrowserEngine::Auto);
  EXPECT_EQ(*read(R"("chrome")"), BrowserEngine::Chrome);
  EXPECT_EQ(*read(R"({"edge": null})"), BrowserEngine::Edge);
  EXPECT_EQ(read(R"("Chrome")").error().message(),
            "unknown variant `Chrome`, expected one of `auto`, `chrome`, `edge` at line 1 column 8");
  EXPECT_FALSE(read(R"({"edge": null, "chrome": null})"));
  EXPECT_FALSE(read(R"({"firefox": null})"));
  for (std::string wrong : {"1", "true", "[]", "null"}) {
    auto r = read(wrong);
    ASSERT_FALSE(r) << wrong;
    EXPECT_TRUE(r.error().reason().starts_with("invalid type: ")) << r.error().reason();
  }
  for (auto engine : {BrowserEngine::Auto, BrowserEngine::Chrome, BrowserEngine::Edge}) {
    auto text = *base::json::write_compact(base::json::Value(paths::browser_engine_name(engine)));
    EXPECT_EQ(*read(text), engine);
  }
  EXPECT_EQ(paths::browser_engine_name(BrowserEngine::Edge), "edge");
}

}  // namespace
}  // namespace postwren::infra
