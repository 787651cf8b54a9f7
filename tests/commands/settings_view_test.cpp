// The front end's settings view: reading, writing, and the conversions with AppConfig.
#include "commands/settings_view.hpp"

#include <gtest/gtest.h>

#include "base/json/text_writer.hpp"
#include "postwren/build_settings.hpp"
#include "test_support/full_config.hpp"

namespace postwren::commands::settings {
namespace {

namespace json = base::json;
using infra::config::AppConfig;

const std::string kToken(build::kDefaultPairingToken);
// Holds exactly the keys a view cannot be read without. The text is 61 characters long, and the
// trailing-characters case counts on it: the added space is column 62, the surplus brace 63.
constexpr std::string_view kMinimal = R"({"language": "en", "syncConcurrency": 3, "historyLimit": 100})";

// Reads a view from text and from the parsed value; both must agree.
json::Result<Settings> read_both(std::string_view text) {
  // The two readers part on a repeated key: text refuses it, while a parsed value keeps the last
  // one. Such a text would fail the comparison below, so it has to be read by one reader alone.
  auto from_text = json::read_text<Settings>(text);
  auto value = json::parse_value(text);
  if (value) {
    auto from_value = json::read_value<Settings>(*value);
    EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
    if (from_text && from_value) {
      EXPECT_EQ(*from_text, *from_value) << text;
    }
  }
  return from_text;
}

// gtest evaluates the streamed message only when the expectation fails, so error() is not asked of
// a good result. After a failure the test goes on with a value-initialised view.
Settings read_ok(std::string_view text) {
  auto r = read_both(text);
  EXPECT_TRUE(r) << text << ": " << r.error().message();
  return r ? *r : Settings{};
}

std::string read_error(std::string_view text) {
  auto r = json::read_text<Settings>(text);
  return r ? "<read>" : r.error().message();
}

// The caller's members start at column 63. They must not be empty, because the comma before them
// would then stand directly before the closing brace, which is not valid JSON.
std::string with(std::string_view members) {
  return R"({"language": "en", "syncConcurrency": 3, "historyLimit": 100, )" + std::string(members) + "}";
}

// True when every text is empty, every flag false, every number 0 and every optional null.
bool blank(const json::Value& v) {
  if (v.is_object() || v.is_array()) {
    for (const auto& member : v) {
      if (!blank(member)) return false;
    }
    return true;
  }
  return v.is_null() || v == false || v == 0 || v == "";
}

// Leaving a section out is not the same as sending it as {}: the five sections listed become blank
// here, while the next test gets key defaults. Checking the written form also covers members added
// to a section later.
TEST(SettingsView, TheThreeRequiredKeysAloneGiveEmptySections) {
  const Settings v = read_ok(kMinimal);
  const json::Value written = to_value(v);
  for (const char* section : {"editor", "imageBed", "ai", "workspaceSync", "uiTheme"}) {
    EXPECT_TRUE(blank(written[section])) << section << ": " << *json::write_compact(written[section]);
  }
  EXPECT_EQ(v.bridge, (BridgePreferencesDto{17880, kToken, false})) << "the bridge alone takes its defaults";
  Settings expected = empty_settings_view();
  expected.language = "en";
  expected.sync_concurrency = 3;
  expected.history_limit = 100;
  EXPECT_EQ(v, expected);
  EXPECT_EQ(v.platform_auth_check_interval, "1h");
  EXPECT_TRUE(blank(written["platformAuthCache"]) && blank(written["platformPublish"]));
}

// A section that is present is filled key by key. So alioss_use_ssl is true here, yet false when
// the whole imageBed section is missing, and null leaves an optional such as githubBranch without
// a value.
TEST(SettingsView, PresentButEmptySectionsTakeTheKeyDefaults) {
  auto v = read_ok(with(R"("editor": {}, "ai": {}, "uiTheme": {"customTokens": null}, "imageBed": {},
                           "workspaceSync": {"githubBranch": null}, "bridge": {})"));
  EXPECT_EQ(v.editor, EditorPreferencesDto{});
  EXPECT_EQ(v.ai, AiPreferencesDto{});
  EXPECT_EQ(v.ai.temperature, 1.0f);
  EXPECT_EQ(v.ui_theme, UiThemePreferencesDto{});
  EXPECT_EQ(v.image_bed.provider, "default");
  EXPECT_TRUE(v.image_bed.alioss_use_ssl);
  EXPECT_FALSE(v.image_bed.github_branch);
  EXPECT_EQ(v.workspace_sync.provider, "none");
  EXPECT_FALSE(v.workspace_sync.github_branch);
  EXPECT_EQ(v.bridge, BridgePreferencesDto{});
  auto only_view_mode = read_ok(with(R"("editor": {"viewMode": "code"})"));
  EXPECT_EQ(only_view_mode.editor.view_mode, "code");
  EXPECT_EQ(only_view_mode.editor.font_size, "16px");
}

// Columns count from 1 and name the last character read: the closing brace for a missing key, the
// end of the second key for a duplicate, the end of the value for a wrong type. In the
// chromeHeadless case the member starts at column 63 and is 22 characters long, so the error is at
// 84.
TEST(SettingsView, ReadingErrorsFromText) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"{}", "missing field `language` at line 1 column 2"},
      {R"({"language": "en"})", "missing field `syncConcurrency` at line 1 column 18"},
      {R"({"language": "en", "historyLimit": 1})", "missing field `syncConcurrency` at line 1 column 37"},
      {R"({"language": "en", "language": "fr", "syncConcurrency": 3, "historyLimit": 1})",
       "duplicate field `language` at line 1 column 29"},
      {with(R"("chromeHeadless": null)"), "invalid type: null, expected a boolean at line 1 column 84"},
      {with(R"("disabledPlatforms": null)"), "invalid type: null, expected a sequence at line 1 column 87"},
      {with(R"("disabledPlatforms": [1])"), "invalid type: integer `1`, expected a string at line 1 column 85"},
      {with(R"("editor": null)"), "invalid type: null, expected struct EditorPreferencesDto at line 1 column 76"},
      {with(R"("uiTheme": null)"), "invalid type: null, expected struct UiThemePreferencesDto at line 1 column 77"},
      {with(R"("platformAuthLastCheckedAt": 9223372036854775808)"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 110"},
      {with(R"("ai": {"maxTokens": 1.5})"), "invalid type: floating point `1.5`, expected u32 at line 1 column 85"},
      {with(R"("bridge": {"port": 70000})"), "invalid value: integer `70000`, expected u16 at line 1 column 86"},
      {with(R"("browserEngine": "Edge")"),
       "unknown variant `Edge`, expected one of `auto`, `chrome`, `edge` at line 1 column 85"},
      {R"({"language": "en", "syncConcurrency": -1, "historyLimit": 1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 40"},
      {"null", "invalid type: null, expected struct SettingsDto at line 1 column 4"},
      {std::string(kMinimal) + " {}", "trailing characters at line 1 column 63"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// The text reader refuses this same input as a duplicate. Parsing into a value has already dropped
// "en" before the view is read, and no positions are left to report.
TEST(SettingsView, AnIpcValueKeepsTheLastOfTwoEqualKeysAndHasNoPosition) {
  json::Value v =
      *json::parse_value(R"({"language": "en", "language": "fr", "syncConcurrency": 3, "historyLimit": 1})");
  auto dto = json::read_value<Settings>(v);
  ASSERT_TRUE(dto);
  EXPECT_EQ(dto->language, "fr");
  EXPECT_EQ(json::read_value<Settings>(json::Value::object()).error().message(), "missing field `language`");
  EXPECT_EQ(json::read_value<Settings>(json::Value("x")).error().message(),
            "invalid type: string \"x\", expected struct SettingsDto");
}

// An array is read by position, in the order in which the writer puts the keys. Eight elements
// reach historyLimit, the last required member, and the other twelve take their defaults.
TEST(SettingsView, ArrayForm) {
  auto v = read_ok(R"([null, null, null, false, "auto", "en", 3, 100])");
  EXPECT_EQ(v.language, "en");
  EXPECT_EQ(v.history_limit, 100u);
  EXPECT_EQ(v.bridge, BridgePreferencesDto{});
  // The length reported is the index of the first missing element that has no default, not the
  // number of elements given. Four are given, the fifth, browserEngine, may be left out, and so
  // reading stops at index 5, language.
  EXPECT_EQ(read_error(R"([null, null, null, false])"),
            "invalid length 5, expected struct SettingsDto with 20 elements at line 1 column 25");
  EXPECT_EQ(read_error(R"([null, null, null, false, "auto", "en", 3])"),
            "invalid length 7, expected struct SettingsDto with 20 elements at line 1 column 42");
  // Index 2 is chromeUserDataDir. An object may omit that key, but an array has to hold at least a
  // null in its place.
  EXPECT_EQ(read_error(R"([null, null])"),
            "invalid length 2, expected struct SettingsDto with 20 elements at line 1 column 12");
  json::Value all = to_value(settings_view(AppConfig{}));
  json::Value list = json::Value::array();
  for (const auto& [key, value] : all.items()) list.push_back(value);
  EXPECT_TRUE(json::read_value<Settings>(list));
  list.push_back(nullptr);
  EXPECT_EQ(json::read_value<Settings>(list).error().message(), "invalid length 21, expected fewer elements in array");
}

TEST(SettingsView, OptionalMembersAndFreeFormDrafts) {
  // An optional text of "" stays set; only null or a missing key makes it absent. The time is
  // signed, so -5 is accepted, and unknown keys such as version are skipped.
  auto v = read_ok(with(R"("chromePath": null, "workspaceDir": "", "platformAuthLastCheckedAt": -5,
                           "platformAiDrafts": {"b": 1, "a": [true]}, "theme": "x", "version": 3)"));
  EXPECT_FALSE(v.chrome_path);
  EXPECT_EQ(v.workspace_dir, "");
  EXPECT_EQ(v.platform_auth_last_checked_at, -5);
  EXPECT_EQ(*json::write_compact(*v.platform_ai_drafts), R"({"a":[true],"b":1})");
  EXPECT_FALSE(read_ok(with(R"("platformAiDrafts": null)")).platform_ai_drafts);
  EXPECT_EQ(read_ok(with(R"("platformAiDrafts": {})")).platform_ai_drafts, json::Value::object());
}

// The error names the second required key, which shows that language was found in the stored text.
// Only the start of the message is compared, because the line number depends on the layout of the
// file.
TEST(SettingsView, TheStoredFileIsNotAView) {
  AppConfig cfg;
  cfg.language = "en";
  const std::string stored = *json::write_pretty(infra::config::to_value(cfg));
  auto r = json::read_text<Settings>(stored);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("missing field `syncConcurrency` at line ")) << r.error().message();
}

// The key order matters beyond looks: the array form assigns elements by position, so the writer
// and the reader have to agree on it.
TEST(SettingsView, WriterKeysAndLayouts) {
  Settings v = read_ok(kMinimal);
  const json::Value value = to_value(v);
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  const std::vector<std::string> expected{"workspaceDir",
                                          "chromePath",
                                          "chromeUserDataDir",
                                          "chromeHeadless",
                                          "browserEngine",
                                          "language",
                                          "syncConcurrency",
                                          "historyLimit",
                                          "disabledPlatforms",
                                          "platformAuthCheckInterval",
                                          "platformAuthLastCheckedAt",
                                          "platformAuthCache",
                                          "editor",
                                          "imageBed",
                                          "ai",
                                          "workspaceSync",
                                          "uiTheme",
                                          "bridge",
                                          "platformPublish",
                                          "platformAiDrafts"};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(value["platformAiDrafts"].is_null());
  EXPECT_TRUE(value["uiTheme"]["customTokens"].is_null());
  EXPECT_EQ(value["editor"].size(), 18u);
  EXPECT_EQ(value["imageBed"].size(), 24u);
  const std::string compact = *json::write_compact(value);
  const std::string pretty = *json::write_pretty(value);
  // This holds only while no value in the view, the default token included, contains a space of
  // its own.
  EXPECT_EQ(compact.find(' '), std::string::npos);
  EXPECT_TRUE(pretty.starts_with("{\n  \"workspaceDir\": null,\n"));
  EXPECT_TRUE(pretty.ends_with("\n  \"platformAiDrafts\": null\n}"));
  EXPECT_EQ(*json::read_text<Settings>(compact), *json::read_text<Settings>(pretty));
  EXPECT_EQ(*json::read_text<Settings>(pretty), v);
}

TEST(SettingsView, IntervalNormalisation) {
  for (std::string kept : {"off", "30m", "1h", "6h", "1d", "1w"}) {
    EXPECT_EQ(normalize_platform_auth_check_interval(kept), kept);
  }
  EXPECT_EQ(normalize_platform_auth_check_interval(" 6h\t"), "6h");
  // The three bytes are U+3000 in UTF-8, so trimming goes beyond ASCII whitespace. The literal is
  // split because a hex escape takes in every hex digit after it and would swallow the 1 and the
  // d.
  EXPECT_EQ(normalize_platform_auth_check_interval("\xE3\x80\x80"
                                                   "1d"),
            "1d");
  for (std::string other : {"6H", "", "2h", "1 h"}) EXPECT_EQ(normalize_platform_auth_check_interval(other), "1h");
}

TEST(SettingsView, TheViewOfTheSettings) {
  AppConfig cfg;
  // The byte FF cannot occur in UTF-8, though a path may hold it; the view shows U+FFFD in its
  // place. The split keeps the d of docs out of the hex escape.
  cfg.workspace_dir = std::filesystem::path(
      "/home/\xFF"
      "docs");
  cfg.platform_auth_check_interval = "2h";
  cfg.editor.preview_target = "Document";
  // Port 0 and a blank token are replaced when a view is applied, not when one is made, so the
  // front end sees the stored values.
  cfg.bridge = {0, "  ", true};
  cfg.image_bed.r2_secret_key = "plain secret";
  cfg.version = 5;
  Settings v = settings_view(cfg);
  EXPECT_EQ(v.workspace_dir,
            "/home/\xEF\xBF\xBD"
            "docs");
  EXPECT_EQ(v.platform_auth_check_interval, "1h");
  EXPECT_EQ(cfg.platform_auth_check_interval, "2h") << "the settings are not changed";
  EXPECT_EQ(v.editor.preview_target, "wechat");
  EXPECT_EQ(v.bridge, cfg.bridge) << "shown as stored";
  EXPECT_EQ(v.image_bed.r2_secret_key, "plain secret");
  cfg.editor.preview_target = "document";
  EXPECT_EQ(settings_view(cfg).editor.preview_target, "document");
}

// The custom tokens and the cache entry are put in first so that their removal can be seen:
// applying a view replaces whole sections, and a key it lacks does not protect the old setting.
TEST(SettingsView, ApplyingAViewNormalisesFourValues) {
  AppConfig cfg;
  cfg.version = 9;
  cfg.ui_theme.custom_tokens = infra::config::CustomThemeTokens{};
  cfg.platform_auth_cache["old"] = {};
  // Of the four values only the interval is trimmed: " 6h " becomes "6h", whereas " document"
  // matches nothing and falls back to "wechat".
  auto v = read_ok(with(R"("platformAuthCheckInterval": " 6h ", "bridge": {"port": 0, "token": "   "},
                           "workspaceDir": "", "editor": {"previewTarget": " document"})"));
  apply_settings_to_config(cfg, v);
  EXPECT_EQ(cfg.version, 9) << "the version is never changed by a view";
  EXPECT_EQ(cfg.platform_auth_check_interval, "6h");
  EXPECT_EQ(cfg.bridge.port, 17880);
  EXPECT_EQ(cfg.bridge.token, kToken);
  EXPECT_EQ(cfg.editor.preview_target, "wechat");
  EXPECT_EQ(cfg.workspace_dir, std::filesystem::path(""));
  EXPECT_FALSE(cfg.ui_theme.custom_tokens);
  EXPECT_TRUE(cfg.platform_auth_cache.empty());
  EXPECT_EQ(cfg.ui_theme.theme, "");
  EXPECT_EQ(cfg.ai, empty_ai_preferences());

  // A token is replaced only when it holds nothing but whitespace. Otherwise it is stored
  // untouched, outer spaces included.
  auto blanks = read_ok(with(R"("bridge": {"port": 9000, "token": " abc "}, "platformAuthCheckInterval": "6H")"));
  apply_settings_to_config(cfg, blanks);
  EXPECT_EQ(cfg.bridge.port, 9000);
  EXPECT_EQ(cfg.bridge.token, " abc ");
  EXPECT_EQ(cfg.platform_auth_check_interval, "1h");
  // The raw literal leaves both escapes to the JSON reader, so the token is an ideographic space
  // and a line feed, which counts as blank.
  auto ideographic = read_ok(with(R"("bridge": {"token": "\u3000\n"}, "editor": {"previewTarget": "document"})"));
  apply_settings_to_config(cfg, ideographic);
  EXPECT_EQ(cfg.bridge.token, kToken);
  EXPECT_EQ(cfg.editor.preview_target, "document");
}

TEST(SettingsView, AViewWithoutSectionsEmptiesThem) {
  AppConfig cfg;
  apply_settings_to_config(cfg, read_ok(kMinimal));
  // The empty preview target is not kept as the other empty texts are, because applying normalises
  // it: "" becomes "wechat".
  EXPECT_EQ(cfg.editor.preview_target, "wechat");
  EXPECT_EQ(cfg.editor.view_mode, "");
  EXPECT_FALSE(cfg.editor.sync_scroll || cfg.editor.cite_status || cfg.editor.count_status);
  EXPECT_EQ(cfg.image_bed.provider, "");
  EXPECT_FALSE(cfg.image_bed.alioss_use_ssl);
  EXPECT_EQ(cfg.workspace_sync.provider, "");
  EXPECT_EQ(cfg.bridge, infra::config::BridgeConfig{});
  EXPECT_FALSE(cfg.platform_ai_drafts);
}

TEST(SettingsView, GetThenSetLeavesTheSettingsAsTheyWere) {
  AppConfig cfg = test_support::full_config();
  // The trip gives back equal settings only if the normalised values in full_config are in normal
  // form already. An interval of "2h" there would return as "1h".
  const AppConfig before = cfg;
  // Through the front end: written compactly, read back as an IPC value, applied.
  auto view = json::read_value<Settings>(*json::parse_value(*json::write_compact(to_value(settings_view(cfg)))));
  ASSERT_TRUE(view) << view.error().message();
  apply_settings_to_config(cfg, std::move(*view));
  EXPECT_EQ(cfg, before);
}

// A member that is missing or null keeps its setting. An empty map or list is a value and replaces
// what was there.
TEST(PlatformAuthPatch, PresentMembersReplaceTheirSettings) {
  auto read = [](std::string_view text) {
    return json::read_value<PlatformAuthSettingsPatchDto>(*json::parse_value(text));
  };
  AppConfig cfg;
  cfg.platform_auth_last_checked_at = 7;
  cfg.disabled_platforms = {"a"};
  const AppConfig before = cfg;
  for (std::string nothing : {"{}", R"({"platformAuthCheckInterval": null, "other": 1})", "[null, null, null, null]"}) {
    auto patch = read(nothing);
    ASSERT_TRUE(patch) << nothing;
    apply_platform_auth_patch(cfg, *patch);
    EXPECT_EQ(cfg, before) << nothing;
  }
  auto patch = read(R"({"platformAuthCheckInterval": " 6h ", "platformAuthLastCheckedAt": -1,
                        "platformAuthCache": {}, "disabledPlatforms": ["x", "x"]})");
  ASSERT_TRUE(patch);
  // Added before the patch is applied, so that its empty map has an entry to remove.
  cfg.platform_auth_cache["zhihu"] = {};
  apply_platform_auth_patch(cfg, *patch);
  EXPECT_EQ(cfg.platform_auth_check_interval, "6h");
  EXPECT_EQ(cfg.platform_auth_last_checked_at, -1);
  EXPECT_TRUE(cfg.platform_auth_cache.empty());
  EXPECT_EQ(cfg.disabled_platforms, (std::vector<std::string>{"x", "x"}));
  apply_platform_auth_patch(cfg, *read(R"({"platformAuthCheckInterval": "2h"})"));
  EXPECT_EQ(cfg.platform_auth_check_interval, "1h");

  struct Case {
    std::string text, error;
  };
  // Each text has to fail, since error() is called unchecked. The large integer is one above the
  // greatest i64. In array form all four elements are needed, even as null, and a fifth is
  // refused.
  const Case errors[] = {
      {R"({"platformAuthLastCheckedAt": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"platformAuthLastCheckedAt": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"platformAuthCheckInterval": 6})", "invalid type: integer `6`, expected a string"},
      {R"({"platformAuthCache": []})", "invalid type: sequence, expected a map"},
      {"[null, null, null]", "invalid length 3, expected struct PlatformAuthSettingsPatchDto with 4 elements"},
      {"[null, null, null, null, null]", "invalid length 5, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct PlatformAuthSettingsPatchDto"},
  };
  for (const auto& c : errors) EXPECT_EQ(read(c.text).error().message(), c.error) << c.text;
}

}  // namespace
}  // namespace postwren::commands::settings
