/*
 * Checks the built-in tables of menu and tray texts, the readers that turn them into records, and
 * the choice of a record by language tag. `expect_well_formed` parses the raw JSON and compares
 * its languages and keys, with their order, to the expected lists. The tests then read the same
 * tables through the readers and compare chosen texts. Broken tables for the menu reader are
 * derived from the key list, so they follow it when keys are added, apart from the expected
 * messages.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/json/node.hpp"
#include "base/json/parse.hpp"
#include "desktop/menu_texts.hpp"
#include "desktop/tray_texts.hpp"

namespace postwren::desktop {
namespace {

// The order counts, since it is compared with the order in the tables. A new language has to go in
// at the same position here and there.
const std::vector<std::string> kLanguages = {"en", "zh-CN", "zh-HK", "zh-TW", "fr", "de", "ja", "ko", "ru"};

// Every record of a built-in table: the nine languages in order, every key once and
// in key order, each text non-empty and without blanks around it.
template <class T>
void expect_well_formed(std::string_view text, std::span<const TextKey<T>> keys) {
  // The raw tree is parsed here because it keeps the members in text order, which a record read by
  // the reader no longer shows.
  auto root = base::json::parse(text);
  ASSERT_TRUE(root) << root.error().message();
  std::vector<std::string> languages;
  for (const auto& language : root->members) {
    languages.push_back(language.key);
    // The sizes must agree before the loop indexes by `k`; the assertion leaves the function
    // otherwise. Equal size together with an equal key at each position rules out missing, extra
    // and repeated keys.
    ASSERT_EQ(language.value.members.size(), keys.size()) << language.key;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto& member = language.value.members[k];
      EXPECT_EQ(member.key, keys[k].key) << language.key;
      ASSERT_EQ(member.value.kind, base::json::Kind::String) << language.key << " " << member.key;
      const std::string& t = member.value.text;
      EXPECT_FALSE(t.empty()) << language.key << " " << member.key;
      EXPECT_NE(t.front(), ' ') << language.key << " " << member.key;
      EXPECT_NE(t.back(), ' ') << language.key << " " << member.key;
      EXPECT_EQ(t.find('\\'), std::string::npos) << "escaped text in " << language.key << " " << member.key;
    }
  }
  EXPECT_EQ(languages, kLanguages);
}

TEST(MenuTexts, BuiltInTableIsCompleteInNineLanguages) {
  expect_well_formed<MenuI18n>(menu_text_table(), menu_text_keys());
  auto table = read_menu_texts(menu_text_table());
  ASSERT_TRUE(table) << table.error();
  // Hong Kong and Taiwan have equal records, field by field.
  EXPECT_EQ(table->at("zh-HK"), table->at("zh-TW"));
  for (const auto& language : kLanguages) {
    EXPECT_NE(table->at(language).about.find("PostWren"), std::string::npos) << language;
  }
  // Texts may repeat within a record.
  EXPECT_EQ(table->at("de").paste, "Einfügen");
  EXPECT_EQ(table->at("de").insert, "Einfügen");
}

TEST(MenuTexts, ProductRowsReadAsGiven) {
  struct Row {
    std::string language, app, about, hide_app, quit_app;
  };
  // zh-HK has no row, as its record equals that of zh-TW.
  const std::vector<Row> rows = {
      {"en", "App", "About PostWren", "Hide PostWren", "Quit PostWren"},
      {"zh-CN", "应用", "关于 PostWren", "隐藏 PostWren", "退出 PostWren"},
      {"zh-TW", "應用程式", "關於 PostWren", "隱藏 PostWren", "退出 PostWren"},
      {"fr", "Application", "À propos de PostWren", "Masquer PostWren", "Quitter PostWren"},
      {"de", "App", "Über PostWren", "PostWren ausblenden", "PostWren beenden"},
      {"ja", "アプリ", "PostWren について", "PostWren を隠す", "PostWren を終了"},
      {"ko", "앱", "PostWren 정보", "PostWren 숨기기", "PostWren 종료"},
      {"ru", "Приложение", "О PostWren", "Скрыть PostWren", "Выйти из PostWren"},
  };
  for (const auto& row : rows) {
    auto t = load_menu_i18n(row.language);
    EXPECT_EQ(t.app, row.app);
    EXPECT_EQ(t.about, row.about);
    EXPECT_EQ(t.hide_app, row.hide_app);
    EXPECT_EQ(t.quit_app, row.quit_app);
  }
  auto zh = load_menu_i18n("zh-CN");
  EXPECT_EQ(zh.new_article, "新建文章");
  EXPECT_EQ(zh.datetime, "日期/时间");
  EXPECT_EQ(zh.mobile_preview, "移动预览");
  EXPECT_EQ(load_menu_i18n("en").datetime, "Date / Time");
}

TEST(MenuTexts, LanguageTagsPickTheirRecord) {
  // Underscore and hyphen are treated alike, and case matters, so "ZH-CN" falls back to English.
  // Outside Chinese the leading letters are enough: "french" gives "fr". A Chinese tag is matched
  // more narrowly, so "zh-SG" and "zh-Hant-MO" get English and not a neighbouring Chinese record.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"en-US", "en"},
      {"en", "en"},
      {"zh", "zh-CN"},
      {"zh_CN", "zh-CN"},
      {"zh-Hans-CN", "zh-CN"},
      {"zh-Hant", "zh-TW"},
      {"zh-Hant-HK", "zh-HK"},
      {"zh-SG", "en"},
      {"zh-Hant-MO", "en"},
      {"ZH-CN", "en"},
      {"", "en"},
      {"x", "en"},
      {"ja-JP", "ja"},
      {"french", "fr"},
      {"xx", "en"},
  };
  auto table = *read_menu_texts(menu_text_table());
  for (const auto& [tag, language] : cases) {
    EXPECT_EQ(load_menu_i18n(tag), table.at(language)) << tag;
  }
}

// A broken table fails the reader (the program would stop on it); what is not one of
// the keys is skipped, and the array form is read too.
TEST(MenuTexts, ReaderRefusesIncompleteRecords) {
  // The same record in two forms: an object whose values are their own keys, and an array of those
  // values in key order. A field read from the wrong place would then hold another key's name.
  std::string keys_object;
  std::string strings_array;
  for (const auto& k : menu_text_keys()) {
    keys_object += (keys_object.empty() ? "" : ",") + ("\"" + std::string(k.key) + "\":\"" + std::string(k.key) + "\"");
    strings_array += (strings_array.empty() ? "" : ",") + ("\"" + std::string(k.key) + "\"");
  }
  // Wraps the record as a table with English alone, so the reader does not ask for the other
  // languages.
  auto with = [](const std::string& record) { return "{\"en\":" + record + "}"; };
  // The extra key has an array as its value, which shows that unknown keys are skipped whatever
  // their type.
  auto good = read_menu_texts(with("{" + keys_object + ",\"extra\":[1]}"));
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->at("en").quit_app, "quit_app");
  auto array = read_menu_texts(with("[" + strings_array + "]"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->at("en"), good->at("en"));

  // Cuts after the first comma and so drops the first key, which the expected message names as
  // `file`.
  std::string without_file = keys_object.substr(keys_object.find(',') + 1);
  // In order: the first key missing, `save` given twice, the last value replaced by the number 7
  // by cutting at the last colon, an array one entry short, and a table that is not an object. A
  // length of 41 after dropping one entry means a record has 42 texts; a new key changes that
  // number.
  const std::vector<std::pair<std::string, std::string>> broken = {
      {with("{" + without_file + "}"), "missing field `file`"},
      {with("{" + keys_object + ",\"save\":\"again\"}"), "duplicate field `save`"},
      {with("{" + keys_object.substr(0, keys_object.rfind(':')) + ":7}"), "invalid type: integer `7`"},
      {with("[" + strings_array.substr(0, strings_array.rfind(',')) + "]"), "invalid length 41"},
      {"[1]", "invalid type: sequence"},
  };
  for (const auto& [text, fault] : broken) {
    auto read = read_menu_texts(text);
    // The error may only be read when the result holds one, so a table that reads after all ends
    // the test here.
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().find(fault), std::string::npos) << read.error();
  }
}

TEST(TrayTexts, BuiltInTableIsCompleteAndAsGiven) {
  expect_well_formed<TrayI18n>(tray_text_table(), tray_text_keys());
  auto table = read_tray_texts(tray_text_table());
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->at("zh-HK"), table->at("zh-TW"));
  for (const auto& language : kLanguages) EXPECT_EQ(table->at(language).app_name, "PostWren") << language;
  // The twelve texts are given in the order of the fields, so reordering the fields of the record
  // means reordering these lists.
  EXPECT_EQ(table->at("zh-TW"), (TrayI18n{"PostWren", "打開主介面視窗", "偏好設定...", "雲同步", "推送", "拉取", "狀態",
                                          "檢查更新...", "反饋問題...", "官方網站", "重啟應用", "退出"}));
  EXPECT_EQ(table->at("en"),
            (TrayI18n{"PostWren", "Open Main Window", "Preferences...", "Cloud Sync", "Push", "Pull", "Status",
                      "Check for Updates...", "Feedback...", "Official Website", "Restart", "Quit"}));
  EXPECT_EQ(table->at("fr").check_updates, "Vérifier les mises à jour...");
  EXPECT_EQ(table->at("ru").cloud_sync, "Облачная синхронизация");
  // The Korean record spells "cloud" in full.
  EXPECT_EQ(table->at("ko").cloud_sync, "클라우드 동기화");
  // The tray picks its record by tag as the menu does: a region is ignored, and an unknown or
  // empty tag gives English.
  EXPECT_EQ(load_tray_i18n("en-US"), table->at("en"));
  EXPECT_EQ(load_tray_i18n("xx"), table->at("en"));
  EXPECT_EQ(load_tray_i18n(""), table->at("en"));
  EXPECT_EQ(load_tray_i18n("zh-Hant"), table->at("zh-TW"));
}

}  // namespace
}  // namespace postwren::desktop
