// The settings sections and per-platform entries in their stored and front-end forms.
#include <gtest/gtest.h>

#include "base/json/text_writer.hpp"
#include "base/member_count.hpp"
#include "infra/config/ai_config.hpp"
#include "infra/config/app_config.hpp"
#include "infra/config/bridge_config.hpp"
#include "infra/config/browser_engine.hpp"
#include "infra/config/editor_preferences.hpp"
#include "infra/config/image_bed_config.hpp"
#include "infra/config/platform_entries.hpp"
#include "infra/config/ui_theme.hpp"
#include "infra/config/workspace_sync_config.hpp"
#include "postwren/build_settings.hpp"
#include "test_support/full_config.hpp"

namespace postwren::infra::config {
namespace {

// Snake gives the keys of the stored file and Camel those of the front end. The form functions
// take either, so one set of checks can run over both.
constexpr auto Snake = base::json::KeyStyle::Snake;
constexpr auto Camel = base::json::KeyStyle::Camel;

// Parses first and maps to the record second, and hands on the error of whichever step failed.
// Mapping errors still carry a line and column, so the node passed to the form must be the one
// that came from the text.
template <class T>
base::json::Result<T> read(const base::json::Form<T>& form, std::string_view text) {
  auto node = base::json::parse(text);
  if (!node) return std::unexpected(node.error());
  return form.read(*node);
}

// For input that must be accepted. A failure is recorded without stopping, because ASSERT_ macros
// cannot be used in a function that returns a value, and T{} is returned so the caller can go on.
// The message is built only when the check fails, so r.error() is not touched on success.
template <class T>
T read_ok(const base::json::Form<T>& form, std::string_view text) {
  auto r = read(form, text);
  EXPECT_TRUE(r) << text << ": " << r.error().message();
  return r ? *r : T{};
}

// For input that must be refused. If the text is accepted after all, the marker "<read>" comes
// back, which matches no expected message, so the comparison fails and shows why.
template <class T>
std::string read_error(const base::json::Form<T>& form, std::string_view text) {
  auto r = read(form, text);
  return r ? "<read>" : r.error().message();
}

// Writes a record through its form without any added whitespace, so the expected text also fixes
// the order of the members.
template <class T>
std::string compact(const base::json::Form<T>& form, const T& value) {
  return *base::json::write_compact(form.write(value));
}

// Overload for values that are already JSON, such as the results of to_value for the platform
// entries, which are written without a Form.
std::string compact(const base::json::Value& value) { return *base::json::write_compact(value); }

// A key without underscores is the same in both styles. That is how "pageDebug" can be a stored
// key as well as a front-end key, while "r2_access_key" becomes "r2AccessKey" with its digit left
// in place.
TEST(KeyStyle, CamelCaseDropsUnderscoresAndRaisesTheNextLetter) {
  EXPECT_EQ(base::json::key_in(Camel, "is_show_line_number"), "isShowLineNumber");
  EXPECT_EQ(base::json::key_in(Camel, "r2_access_key"), "r2AccessKey");
  EXPECT_EQ(base::json::key_in(Camel, "pageDebug"), "pageDebug");
  EXPECT_EQ(base::json::key_in(Snake, "is_show_line_number"), "is_show_line_number");
}

// An empty object must give the default record, so the defaults used for missing keys and those of
// the struct have to agree here. The font list is compared character by character, including its
// uneven spaces around the commas.
TEST(EditorSection, DefaultsInTheFrontEndForm) {
  EXPECT_EQ(read_ok(editor_form(Snake), "{}"), EditorPreferences{});
  EXPECT_EQ(compact(editor_form(Camel), EditorPreferences{}),
            R"({"viewMode":"split","previewDevice":"desktop","previewTarget":"wechat","syncScroll":true,)"
            R"("themeName":"default","fontFamily":"-apple-system-font,BlinkMacSystemFont, Helvetica Neue, )"
            R"(PingFang SC, Hiragino Sans GB , Microsoft YaHei UI , Microsoft YaHei ,Arial,sans-serif",)"
            R"("fontSize":"16px","primaryColor":"#0F4C81",)"
            R"("codeBlockTheme":"github","isMacCodeBlock":false,"isShowLineNumber":false,"citeStatus":true,)"
            R"("countStatus":true,"isUseIndent":false,"isUseJustify":false,"articleListView":"list",)"
            R"("darkMode":false,"customCss":""})");
}

// Written as text and read back, in both key styles, with no member at its default.
TEST(Sections, AFullyPopulatedSectionReadsBackInBothForms) {
  // The fixture differs from the defaults in each member. A member lost on the way would come back
  // as its default and make the comparison fail, which a default record could not show.
  const AppConfig full = test_support::full_config();
  auto round_trip = [](const auto& form, const auto& value) { return read_ok(form, compact(form, value)); };
  for (auto style : {Snake, Camel}) {
    SCOPED_TRACE(style == Snake ? "stored form" : "front-end form");
    EXPECT_EQ(round_trip(editor_form(style), full.editor), full.editor);
    EXPECT_EQ(round_trip(image_bed_form(style), full.image_bed), full.image_bed);
    EXPECT_EQ(round_trip(ai_form(style), full.ai), full.ai);
    EXPECT_EQ(round_trip(workspace_sync_form(style), full.workspace_sync), full.workspace_sync);
    EXPECT_EQ(round_trip(ui_theme_form(style), full.ui_theme), full.ui_theme);
    EXPECT_EQ(round_trip(bridge_form(style), full.bridge), full.bridge);
  }
  // The per-platform entries have no key style: they are written by to_value and read by type
  // alone, so they are checked once, outside the loop.
  const auto& publish = full.platform_publish.at("zhihu");
  EXPECT_EQ(base::json::read_text<PlatformPublishOverride>(compact(to_value(publish))), publish);
  const auto& auth = full.platform_auth_cache.at("zhihu");
  EXPECT_EQ(base::json::read_text<PlatformAuthCacheEntry>(compact(to_value(auth))), auth);
}

// A member added to a record of the settings and left out of its form is caught here,
// whatever the fixtures set: each form holds as many members as its record.
TEST(Sections, EveryMemberOfARecordIsInItsForm) {
  using base::member_count;
  // The round trip above notices a forgotten member only if the fixture sets it. Comparing counts
  // needs no fixture, but it says nothing about names or types, so the two tests complement each
  // other.
  for (auto style : {Snake, Camel}) {
    SCOPED_TRACE(style == Snake ? "stored form" : "front-end form");
    EXPECT_EQ(editor_form(style).member_count(), member_count<EditorPreferences>());
    EXPECT_EQ(image_bed_form(style).member_count(), member_count<ImageBedConfig>());
    EXPECT_EQ(ai_form(style).member_count(), member_count<AiConfig>());
    EXPECT_EQ(workspace_sync_form(style).member_count(), member_count<WorkspaceSyncConfig>());
    EXPECT_EQ(ui_theme_form(style).member_count(), member_count<UiThemeConfig>());
    EXPECT_EQ(custom_theme_tokens_form(style).member_count(), member_count<CustomThemeTokens>());
    EXPECT_EQ(bridge_form(style).member_count(), member_count<BridgeConfig>());
    // Whether members are required must not affect which members are there, so the shared
    // top-level members are counted in both modes. The form starts empty each time because
    // add_settings_members appends to it.
    for (auto requiredness : {Requiredness::NoneRequired, Requiredness::AsThePageSendsThem}) {
      base::json::Form<Settings> top("Settings");
      add_settings_members(top, style, requiredness);
      EXPECT_EQ(top.member_count(), member_count<Settings>());
    }
  }
}

// A key in the other style counts as unknown and is skipped, whatever its value. "viewMode" in the
// stored form therefore leaves view_mode at "split", with no error to hint at the wrong style.
TEST(EditorSection, EachFormKnowsOnlyItsOwnKeys) {
  auto stored = read_ok(editor_form(Snake), R"({"viewMode": "code", "dark_mode": true, "extra": [1, {}]})");
  EXPECT_EQ(stored.view_mode, "split");
  EXPECT_TRUE(stored.dark_mode);
  auto front = read_ok(editor_form(Camel), R"({"view_mode": "code", "darkMode": true})");
  EXPECT_EQ(front.view_mode, "split");
  EXPECT_TRUE(front.dark_mode);
}

// Elements are matched by position alone, so reordering the members of the form would change what
// an existing array means. Here three elements fill the first three members, and sync_scroll, the
// fourth, keeps its default of true.
TEST(EditorSection, ArrayFormTakesLeadingMembersInOrder) {
  auto e = read_ok(editor_form(Snake), R"(["code", "mobile", "document"])");
  EXPECT_EQ(e.view_mode, "code");
  EXPECT_EQ(e.preview_device, "mobile");
  EXPECT_EQ(e.preview_target, "document");
  EXPECT_TRUE(e.sync_scroll);
  EXPECT_EQ(e.custom_css, "");
}

// The column is that of the last character read when the error is found. In the first case null
// takes columns 17 to 20, hence 20. A duplicate is refused at its second key, before the value:
// that key ends at column 30. The struct name in a message depends on the style, with "Dto" added
// for the front-end form.
TEST(EditorSection, ReadingErrors) {
  struct Case {
    base::json::KeyStyle style;
    std::string text, error;
  };
  const Case cases[] = {
      {Snake, R"({"sync_scroll": null})", "invalid type: null, expected a boolean at line 1 column 20"},
      {Snake, R"({"sync_scroll": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 17"},
      {Snake, R"({"font_size": 16})", "invalid type: integer `16`, expected a string at line 1 column 16"},
      {Snake, R"({"view_mode": "a", "view_mode": "b"})", "duplicate field `view_mode` at line 1 column 30"},
      {Snake, "null", "invalid type: null, expected struct EditorPreferences at line 1 column 4"},
      {Camel, "5", "invalid type: integer `5`, expected struct EditorPreferencesDto at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(editor_form(c.style), c.text), c.error) << c.text;
  // In an array the expected type comes from the position. The third element belongs to
  // preview_target, a string, so true is refused where it ends, at column 25.
  EXPECT_EQ(read_error(editor_form(Snake), R"(["split", "desktop", true])"),
            "invalid type: boolean `true`, expected a string at line 1 column 25");
}

TEST(EditorSection, TooManyElementsInArrayForm) {
  // Eighteen members of the right types read back; a nineteenth element is refused.
  auto e = EditorPreferences{};
  // The written object lists its members in form order, so its values alone make a valid array
  // form of the same record.
  auto values = editor_form(Snake).write(e);
  base::json::Value list = base::json::Value::array();
  for (const auto& [key, value] : values.items()) list.push_back(value);
  list.push_back("one too many");
  // The first 51 characters are exactly the message without its position, which would otherwise
  // depend on the length of the default values.
  EXPECT_EQ(read_error(editor_form(Snake), compact(list)).substr(0, 51),
            "invalid length 19, expected fewer elements in array");
  // Removes the nineteenth element again, at index 18. Reading the other eighteen shows that the
  // extra element alone caused the refusal.
  list.erase(list.size() - 1);
  EXPECT_EQ(read_ok(editor_form(Snake), compact(list)), e);
}

// Only the exact text "document" is kept. Different case, a leading space, an empty string or a
// longer word all fall back to "wechat"; nothing is trimmed or reported.
TEST(EditorSection, PreviewTargetNormalisation) {
  EXPECT_EQ(normalize_preview_target("document"), "document");
  for (std::string other : {"Document", " document", "", "wechat", "docx"}) {
    EXPECT_EQ(normalize_preview_target(other), "wechat") << other;
  }
}

// Three states have to stay apart: no tokens at all, tokens with some members set, and a tokens
// object with nothing in it. Absent tokens are written as null, not left out, and so are absent
// members inside a present object.
TEST(ThemeSection, TokensAreOptionalOneByOne) {
  auto plain = read_ok(ui_theme_form(Snake), R"({"theme": "night"})");
  EXPECT_EQ(plain.theme, "night");
  EXPECT_FALSE(plain.custom_tokens);
  EXPECT_EQ(compact(ui_theme_form(Snake), plain), R"({"theme":"night","custom_tokens":null})");

  auto radius = read_ok(ui_theme_form(Snake), R"({"custom_tokens": {"border_radius": 6}})");
  EXPECT_EQ(radius.theme, "serene");
  ASSERT_TRUE(radius.custom_tokens);
  EXPECT_EQ(radius.custom_tokens->border_radius, 6u);
  EXPECT_EQ(compact(ui_theme_form(Snake), radius),
            R"({"theme":"serene","custom_tokens":{"color_primary":null,"color_bg_base":null,)"
            R"("color_text_base":null,"border_radius":6,"font_family":null}})");

  // An empty object is still a present one: custom_tokens has a value whose members are all
  // absent. Treating it like null would lose that difference on the next save.
  auto empty = read_ok(ui_theme_form(Snake), R"({"custom_tokens": {}})");
  ASSERT_TRUE(empty.custom_tokens);
  EXPECT_EQ(*empty.custom_tokens, CustomThemeTokens{});

  auto front = read_ok(ui_theme_form(Camel), R"({"customTokens": {"colorPrimary": "#fff", "fontFamily": null}})");
  EXPECT_EQ(front.custom_tokens->color_primary, "#fff");
  EXPECT_FALSE(read_ok(ui_theme_form(Camel), R"({"customTokens": null})").custom_tokens);
  EXPECT_EQ(read_ok(ui_theme_form(Camel), "{}"), UiThemeConfig{});
}

// The radius takes the whole u32 range, from 0 to 4294967295. One more is an "invalid value", as
// is -1, because both are integers out of range; 6.5 is an "invalid type", because it is no
// integer at all.
TEST(ThemeSection, TokenRangesAndArrayForms) {
  EXPECT_EQ(read_ok(custom_theme_tokens_form(Snake), R"({"border_radius": 0})").border_radius, 0u);
  EXPECT_EQ(read_ok(custom_theme_tokens_form(Snake), R"({"border_radius": 4294967295})").border_radius, 4294967295u);
  EXPECT_EQ(read_error(custom_theme_tokens_form(Snake), R"({"border_radius": -1})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 20");
  EXPECT_EQ(read_error(custom_theme_tokens_form(Snake), R"({"border_radius": 6.5})"),
            "invalid type: floating point `6.5`, expected u32 at line 1 column 21");
  EXPECT_EQ(read_error(custom_theme_tokens_form(Snake), R"({"border_radius": 4294967296})"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 28");
  // Unlike the sections, the tokens do not accept a shortened array: four elements are refused
  // even though each member may be null. The error is placed at the closing bracket, column 42,
  // where the count becomes known.
  EXPECT_EQ(read_error(ui_theme_form(Snake), R"({"custom_tokens": [null, null, null, null]})"),
            "invalid length 4, expected struct CustomThemeTokens with 5 elements at line 1 column 42");
  EXPECT_EQ(read_error(ui_theme_form(Camel), R"({"customTokens": [null]})"),
            "invalid length 1, expected struct CustomThemeTokensDto with 5 elements at line 1 column 23");
  auto five = read_ok(ui_theme_form(Snake), R"({"custom_tokens": [null, null, null, null, null]})");
  ASSERT_TRUE(five.custom_tokens);
  EXPECT_EQ(*five.custom_tokens, CustomThemeTokens{});
  EXPECT_EQ(read_error(ui_theme_form(Snake), R"({"theme": null})"),
            "invalid type: null, expected a string at line 1 column 14");
  EXPECT_EQ(read_error(ui_theme_form(Snake), R"("serene")"),
            "invalid type: string \"serene\", expected struct UiThemeConfig at line 1 column 8");
  // The section around the tokens does accept a short array, so a single element sets the theme
  // and leaves the tokens absent.
  EXPECT_EQ(read_ok(ui_theme_form(Snake), R"(["dusk"])").theme, "dusk");
}

// The stored form of this section uses "pageDebug" as well, so both styles have the same three
// keys.
TEST(BridgeSection, DefaultsRangesAndArrayForm) {
  const BridgeConfig defaults{17880, std::string(build::kDefaultPairingToken), false};
  // Fixes the length of the built-in token, so a build setting that is empty or cut short is
  // noticed here.
  EXPECT_EQ(build::kDefaultPairingToken.size(), 25u);
  EXPECT_EQ(read_ok(bridge_form(Snake), "{}"), defaults);
  EXPECT_EQ(compact(bridge_form(Snake), defaults),
            R"({"port":17880,"token":")" + std::string(build::kDefaultPairingToken) + R"(","pageDebug":false})");
  auto port = read_ok(bridge_form(Camel), "[8080]");
  EXPECT_EQ(port.port, 8080);
  EXPECT_EQ(port.token, defaults.token);
  // Zero is an accepted port. Only values outside u16 are refused: 70000 is above 65535 and -1 is
  // below zero.
  EXPECT_EQ(read_ok(bridge_form(Snake), R"({"port": 0, "pageDebug": true})").port, 0);
  EXPECT_EQ(read_error(bridge_form(Snake), R"({"port": 70000})"),
            "invalid value: integer `70000`, expected u16 at line 1 column 14");
  EXPECT_EQ(read_error(bridge_form(Snake), R"({"port": -1})"),
            "invalid value: integer `-1`, expected u16 at line 1 column 11");
  // The message gives the full number of elements, so the reader goes on to the closing bracket at
  // column 18 before it reports the length, not at the first surplus element.
  EXPECT_EQ(read_error(bridge_form(Camel), R"([1, "t", false, 4])"),
            "invalid length 4, expected fewer elements in array at line 1 column 18");
  // "page_debug" is unknown even here, so its integer value is skipped without a type check. The
  // error comes from the real key, whose value ends at column 34.
  EXPECT_EQ(read_error(bridge_form(Camel), R"({"page_debug": 1, "pageDebug": "x"})"),
            "invalid type: string \"x\", expected a boolean at line 1 column 34");
}

// The branch has two defaults. A default record holds "master", but a section that is present
// without the key reads as having no branch. Code that needs a branch must handle the absent case
// even though the default record never shows it.
TEST(WorkspaceSyncSection, AMissingBranchInAPresentSectionIsAbsent) {
  EXPECT_EQ(compact(workspace_sync_form(Snake), WorkspaceSyncConfig{}),
            R"({"provider":"none","github_repo":null,"github_branch":"master","github_token":null,"auto_sync":false})");
  auto github = read_ok(workspace_sync_form(Snake), R"({"provider": "github"})");
  EXPECT_FALSE(github.github_branch);
  auto front = read_ok(workspace_sync_form(Camel), R"({"githubBranch": null, "githubToken": ""})");
  EXPECT_EQ(front.provider, "none");
  EXPECT_FALSE(front.github_branch);
  // An empty string is a present value and must not be folded into absent, which is what null
  // means.
  EXPECT_EQ(front.github_token, "");
  EXPECT_EQ(front.clone(), front);
  EXPECT_EQ(read_error(workspace_sync_form(Camel), R"({"autoSync": null})"),
            "invalid type: null, expected a boolean at line 1 column 17");
}

// The temperature is held as a float but written with the fewest digits that read back the same,
// so 0.7 stays 0.7 and does not turn into a long double expansion. A whole number keeps its ".0"
// when written, while 1 and 1.0 are both accepted when read.
TEST(AiSection, TemperatureTakesAnyNumberAndWritesItShortest) {
  EXPECT_EQ(compact(ai_form(Snake), AiConfig{}),
            R"({"provider":"default","endpoint":")" + std::string(build::kAiEndpoint) +
                R"(","model":"","api_key":"","temperature":1.0,"max_tokens":1024})");
  EXPECT_TRUE(build::kAiEndpoint.starts_with("https://"));
  EXPECT_TRUE(build::kAiEndpoint.ends_with("/v1"));
  EXPECT_EQ(read_ok(ai_form(Camel), R"({"temperature": 1})").temperature, 1.0f);
  auto warm = read_ok(ai_form(Camel), R"({"temperature": 0.7, "maxTokens": 0, "apiKey": "k"})");
  EXPECT_EQ(compact(ai_form(Camel), warm), R"({"provider":"default","endpoint":")" + std::string(build::kAiEndpoint) +
                                               R"(","model":"","apiKey":"k","temperature":0.7,"maxTokens":0})");
  // Exponents and negative numbers pass: reading checks the type, not whether the temperature
  // makes sense. max_tokens is stricter, since it must be a whole number, though 0 is allowed.
  EXPECT_EQ(read_ok(ai_form(Snake), R"({"temperature": -3e2})").temperature, -300.0f);
  EXPECT_EQ(read_error(ai_form(Snake), R"({"max_tokens": 1.5})"),
            "invalid type: floating point `1.5`, expected u32 at line 1 column 18");
  EXPECT_EQ(read_error(ai_form(Snake), R"({"temperature": "1"})"),
            "invalid type: string \"1\", expected f32 at line 1 column 19");
}

// The written text also fixes the order of the 24 members, on which the array form and the index
// arithmetic in the next test depend.
TEST(ImageBedSection, DefaultRecordAndKeyDefaultsDiffer) {
  EXPECT_EQ(compact(image_bed_form(Snake), ImageBedConfig{}),
            R"({"provider":"default","github_repo":null,"github_branch":"master","github_token":null,)"
            R"("github_use_cdn":false,"alioss_region":null,"alioss_bucket":null,"alioss_access_key_id":null,)"
            R"("alioss_access_key_secret":null,"alioss_path":null,"alioss_cdn_host":null,"alioss_use_ssl":true,)"
            R"("cos_secret_id":null,"cos_secret_key":null,"cos_bucket":null,"cos_region":null,"cos_path":null,)"
            R"("cos_cdn_host":null,"r2_account_id":null,"r2_access_key":null,"r2_secret_key":null,)"
            R"("r2_bucket":null,"r2_path":null,"r2_domain":null})");
  // A missing branch key reads as absent, although the default record has "master".
  auto empty = read_ok(image_bed_form(Snake), "{}");
  // Most keys have the same default either way; the branch is the exception. Reading "{}"
  // therefore gives a default record with just that one member cleared, not an equal one.
  EXPECT_FALSE(empty.github_branch);
  EXPECT_EQ(empty, (ImageBedConfig{.github_branch = std::nullopt}));
}

// Covers how an empty string, null and a key of the other style differ: the first is kept as a
// value, the second means absent, and the third is ignored, so it leaves the member absent too.
TEST(ImageBedSection, ReadingRules) {
  auto given = read_ok(image_bed_form(Snake), R"({"github_repo": "", "cos_bucket": null, "githubRepo": "x"})");
  EXPECT_EQ(given.github_repo, "");
  EXPECT_FALSE(given.cos_bucket);
  EXPECT_FALSE(read_ok(image_bed_form(Camel), R"({"github_repo": "x"})").github_repo);
  auto array = read_ok(image_bed_form(Camel), R"(["github", "me/images"])");
  EXPECT_EQ(array.provider, "github");
  EXPECT_EQ(array.github_repo, "me/images");
  // The array stops before the third member, so the branch takes its missing-key default, absent,
  // and alioss_use_ssl takes true.
  EXPECT_FALSE(array.github_branch);
  EXPECT_TRUE(array.alioss_use_ssl);

  // Builds 25 elements for 24 members. Provider at index 0 must be a string, and github_use_cdn at
  // 4 and alioss_use_ssl at 11 must be booleans; null in those places would be refused for its
  // type before the length was ever looked at.
  base::json::Value long_list = base::json::Value::array();
  long_list.push_back("default");
  for (int i = 1; i < 25; ++i) long_list.push_back(nullptr);
  long_list[4] = false;
  long_list[11] = true;
  EXPECT_EQ(read_error(image_bed_form(Snake), compact(long_list)).substr(0, 51),
            "invalid length 25, expected fewer elements in array");
  EXPECT_EQ(read_error(image_bed_form(Snake), R"(["a", null, null, null, "yes"])"),
            "invalid type: string \"yes\", expected a boolean at line 1 column 29");
  EXPECT_EQ(read_error(image_bed_form(Snake), R"({"provider": null})"),
            "invalid type: null, expected a string at line 1 column 17");
  EXPECT_EQ(read_error(image_bed_form(Camel), R"({"aliossUseSsl": null})"),
            "invalid type: null, expected a boolean at line 1 column 21");
  EXPECT_EQ(read_error(image_bed_form(Camel), R"({"githubUseCdn": "yes"})"),
            "invalid type: string \"yes\", expected a boolean at line 1 column 22");
  EXPECT_EQ(read_error(image_bed_form(Snake), "null"),
            "invalid type: null, expected struct ImageBedConfig at line 1 column 4");
  EXPECT_EQ(read_error(image_bed_form(Snake), R"({"r2_path": "a", "r2_path": "b"})"),
            "duplicate field `r2_path` at line 1 column 26");
}

// Only isAuthenticated is required. Its absence is reported at the closing brace, column 17, since
// the key could still have come until then. reason() is the message without the position, which
// keeps the checks that use it independent of columns.
TEST(PlatformEntries, AuthCacheEntry) {
  auto entry = base::json::read_text<PlatformAuthCacheEntry>(R"({"isAuthenticated": true, "extra": 1})");
  ASSERT_TRUE(entry);
  EXPECT_EQ(compact(to_value(*entry)),
            R"({"isAuthenticated":true,"username":null,"userId":null,"avatar":null,"error":null})");
  EXPECT_EQ(base::json::read_text<PlatformAuthCacheEntry>(R"({"username": "u"})").error().message(),
            "missing field `isAuthenticated` at line 1 column 17");
  EXPECT_EQ(base::json::read_text<PlatformAuthCacheEntry>("[]").error().message(),
            "invalid length 0, expected struct PlatformAuthCacheEntry with 5 elements at line 1 column 2");
  EXPECT_EQ(base::json::read_text<PlatformAuthCacheEntry>(R"({"isAuthenticated": null})").error().reason(),
            "invalid type: null, expected a boolean");
  // An array may stop early as long as the required first element is there, so two elements do,
  // while the empty array above is refused.
  auto short_array = base::json::read_text<PlatformAuthCacheEntry>(R"([false, "me"])");
  ASSERT_TRUE(short_array);
  EXPECT_EQ(short_array->username, "me");
  EXPECT_EQ(base::json::read_text<PlatformAuthCacheEntry>("true").error().reason(),
            "invalid type: boolean `true`, expected struct PlatformAuthCacheEntry");
}

// Absent members are left out when written, not set to null, so an override shows just what it
// changes. A null at the top level counts as absent and disappears as well.
TEST(PlatformEntries, PublishOverrideKeepsOnlyWhatIsPresent) {
  auto write = [](std::string_view text) {
    auto o = base::json::read_text<PlatformPublishOverride>(text);
    return o ? compact(to_value(*o)) : o.error().message();
  };
  EXPECT_EQ(write("{}"), "{}");
  EXPECT_EQ(write("[]"), "{}");
  EXPECT_EQ(write(R"({"flows": null, "unknown": 2})"), "{}");
  // Members come out in the order of the record, steps before version, whatever the order of the
  // input.
  EXPECT_EQ(write(R"({"version": 3, "steps": []})"), R"({"steps":[],"version":3})");
  // Free-form content is kept, but the keys inside it are sorted: b, a becomes a, b, at each
  // depth. A null inside it survives, unlike the null of a member.
  EXPECT_EQ(write(R"({"form": {"b": 1, "a": {"y": 2, "x": 1}}, "customAiScenes": [{"z": 0, "k": null}]})"),
            R"({"form":{"a":{"x":1,"y":2},"b":1},"customAiScenes":[{"k":null,"z":0}]})");
  EXPECT_EQ(write(R"({"flows": "any", "schemaEnumPatch": [1, "x"], "enabledAiScenes": ["a", "b"]})"),
            R"({"flows":"any","schemaEnumPatch":[1,"x"],"enabledAiScenes":["a","b"]})");
  EXPECT_EQ(write(R"({"version": -1})"), "invalid value: integer `-1`, expected u32 at line 1 column 14");
  EXPECT_EQ(write(R"({"version": 1.5})"), "invalid type: floating point `1.5`, expected u32 at line 1 column 15");
  EXPECT_EQ(write(R"({"version": 4294967296})"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 22");
  // The wrong kind of container is refused at its opening bracket, column 10, before its content
  // is read.
  EXPECT_EQ(write(R"({"form": []})"), "invalid type: sequence, expected a map at line 1 column 10");
  EXPECT_EQ(write(R"({"steps": {}})"), "invalid type: map, expected a sequence at line 1 column 11");
  EXPECT_EQ(write(R"({"enabledAiScenes": ["a", 1]})"),
            "invalid type: integer `1`, expected a string at line 1 column 27");
  EXPECT_EQ(write(R"({"version": 1, "version": 2})"), "duplicate field `version` at line 1 column 24");
}

// In a map keyed by platform id a repeated key is no error, unlike a repeated member of a record.
// The later entry replaces the earlier one, so zhihu ends with version 2 and the map has two
// entries, not three.
TEST(PlatformEntries, MapsKeepTheLaterOfTwoEqualIds) {
  auto map = base::json::read_text<std::map<std::string, PlatformPublishOverride>>(
      R"({"zhihu": {"version": 1}, "juejin": {}, "zhihu": {"version": 2}})");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("zhihu").version, 2u);
}

// An engine is either its bare name or an object with the name as its single key and null as the
// value. Names are case-sensitive, and an object with two keys or an unknown name is refused.
TEST(BrowserEngine, JsonForms) {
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
  // Each engine's name must read back as the same engine, so the name table and the reader cannot
  // drift apart.
  for (auto engine : {BrowserEngine::Auto, BrowserEngine::Chrome, BrowserEngine::Edge}) {
    auto text = *base::json::write_compact(base::json::Value(browser_engine_name(engine)));
    EXPECT_EQ(*read(text), engine);
  }
  EXPECT_EQ(browser_engine_name(BrowserEngine::Edge), "edge");
}

}  // namespace
}  // namespace postwren::infra::config
