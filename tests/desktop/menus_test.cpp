/*
 * Checks the application menu: the same entries in each language, the language of the first menu,
 * rebuilding, and the forwarding of clicks to the windows. `structure` flattens a menu tree into
 * lines that leave out the texts, and the result is compared with the one list `kStructure`, so a
 * changed id, order, nesting or accelerator fails there. Texts are checked apart, by index into
 * the same tree. Adding or moving an entry therefore means updating the list and perhaps the
 * indexes too.
 */
#include <gtest/gtest.h>

#include "commands/app_state_fixture.hpp"
#include "desktop/menu_bar.hpp"
#include "desktop/menu_texts.hpp"
#include "test_support/headless_app.hpp"

namespace postwren::desktop::menu_bar {
namespace {

namespace shell = platform::shell;
using test_support::AppStateFixture;

// The menu's structure, one line per entry: kind, id or action, accelerator.
std::vector<std::string> structure(const std::vector<shell::MenuItem>& items, const std::string& indent = "") {
  // Indexed by the numeric value of the action, so the names must stay in the order of the enum,
  // and a new action needs its name here.
  static const char* kActions[] = {"About", "Services", "Hide", "Quit", "Cut", "Copy", "Paste", "SelectAll"};
  std::vector<std::string> lines;
  for (const auto& item : items) {
    switch (item.kind) {
      case shell::MenuItem::Kind::Separator: lines.push_back(indent + "---"); break;
      case shell::MenuItem::Kind::Predefined:
        lines.push_back(indent + "[" + kActions[static_cast<int>(item.action)] + "]");
        break;
      case shell::MenuItem::Kind::Normal:
        // Flattening also checks that each normal entry is enabled, so a disabled one fails the
        // test although the lines do not show it.
        EXPECT_TRUE(item.enabled) << item.id;
        lines.push_back(indent + item.id + (item.accelerator ? " " + *item.accelerator : ""));
        break;
      case shell::MenuItem::Kind::Submenu:
        lines.push_back(indent + "submenu");
        // The submenu's own text is left out, as it differs by language. Its children follow with
        // two more blanks of indent, such as "  file/save CmdOrCtrl+S" below "submenu".
        for (auto& line : structure(item.children, indent + "  ")) lines.push_back(line);
        break;
    }
  }
  return lines;
}

// Brackets mark predefined entries, which have an action in place of an id. The unindented
// "submenu" lines are, in order, app, file, edit, format, insert, view and help.
const std::vector<std::string> kStructure = {
    "submenu",
    "  [About]",
    "  ---",
    "  [Services]",
    "  ---",
    "  [Hide]",
    "  [Quit]",
    "submenu",
    "  file/new CmdOrCtrl+N",
    "  file/open-workspace",
    "  ---",
    "  file/save CmdOrCtrl+S",
    "  ---",
    "  [Quit]",
    "submenu",
    "  edit/undo CmdOrCtrl+Z",
    "  edit/redo CmdOrCtrl+Shift+Z",
    "  ---",
    "  [Cut]",
    "  [Copy]",
    "  [Paste]",
    "  [SelectAll]",
    "submenu",
    "  format/bold CmdOrCtrl+B",
    "  format/italic CmdOrCtrl+I",
    "  format/strikethrough",
    "  format/heading",
    "  format/quote",
    "  format/code",
    "  format/link CmdOrCtrl+K",
    "  format/image",
    "  format/unordered-list",
    "  format/ordered-list",
    "submenu",
    "  insert/table",
    "  insert/formula",
    "  insert/horizontal-rule",
    "  insert/datetime",
    "submenu",
    "  view/edit",
    "  view/split",
    "  view/preview",
    "  ---",
    "  view/style-panel",
    "  view/sync-scroll",
    "  ---",
    "  view/desktop",
    "  view/mobile",
    "submenu",
    "  help/about",
};

// Each entry's text is the record's text for it, in every language.
TEST(AppMenu, SameEntriesInEveryLanguageWithThatLanguagesTexts) {
  for (const std::string language : {"en", "zh-CN", "zh-HK", "zh-TW", "fr", "de", "ja", "ko", "ru"}) {
    auto menu = build_menu_with_i18n(language);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->language, language);
    EXPECT_EQ(structure(menu->items), kStructure) << language;
    // The expected texts are loaded for the same language, so these checks are about which text
    // lands on which entry; the wording itself is not tested here.
    const auto t = desktop::load_menu_i18n(language);
    const auto& m = menu->items;
    const std::vector<std::string> titles = {m[0].text, m[1].text, m[2].text, m[3].text,
                                             m[4].text, m[5].text, m[6].text};
    EXPECT_EQ(titles, (std::vector<std::string>{t.app, t.file, t.edit, t.format, t.insert, t.view, t.help}));
    // Separators count in the child indexes. In the file menu the entries are new, open,
    // separator, save, separator, quit, so quit is child 5.
    EXPECT_EQ(m[0].children[0].text, t.about);
    EXPECT_EQ(m[0].children[2].text, t.services);
    EXPECT_EQ(m[0].children[4].text, t.hide_app);
    EXPECT_EQ(m[0].children[5].text, t.quit_app);
    EXPECT_EQ(m[1].children[0].text, t.new_article);
    EXPECT_EQ(m[1].children[5].text, t.quit);
    EXPECT_EQ(m[2].children[6].text, t.select_all);
    EXPECT_EQ(m[3].children[5].text, t.inline_code);
    EXPECT_EQ(m[4].children[3].text, t.datetime);
    EXPECT_EQ(m[5].children[4].text, t.toggle_style_panel);
    EXPECT_EQ(m[5].children[8].text, t.mobile_preview);
    EXPECT_EQ(m[6].children[0].text, t.about);
  }
}

// The shell builds the first menu before the settings are read: in the system's language.
TEST(AppMenu, FirstMenuFollowsTheSystemLanguage) {
  test_support::ScopedEnv env;
  // The other language variables are cleared so that LANG alone decides. The region and the
  // encoding in "de_DE.UTF-8" do not stop the German record from being chosen.
  env.set("LANGUAGE", nullptr).set("LC_ALL", nullptr).set("LC_MESSAGES", nullptr).set("LANG", "de_DE.UTF-8");
  test_support::HeadlessApp bare;
  EXPECT_EQ(build_menu(bare.handle())->items[1].text, "Datei");
  // With none of the four variables left, the menu falls back to English.
  env.set("LANG", nullptr);
  EXPECT_EQ(build_menu(bare.handle())->items[1].text, "File");
}

TEST(AppMenu, RebuildInstallsANewMenuOrKeepsThePreviousOne) {
  AppStateFixture f;
  ASSERT_TRUE(rebuild_with_language(f.app(), "zh-CN"));
  // The menu is looked at in two places, the one the backend received and the one the app handle
  // gives, and both must show the rebuild.
  EXPECT_EQ(f.backend().native_app_menu()->language, "zh-CN");
  EXPECT_EQ(f.app().menu()->items[1].text, "文件");
  EXPECT_EQ(structure(f.app().menu()->items), kStructure);

  // An unknown language is no error: the rebuild succeeds and installs the English menu.
  ASSERT_TRUE(rebuild_with_language(f.app(), "xx"));
  EXPECT_EQ(f.app().menu()->items[1].text, "File");
  // Japanese goes in before the failure, so a kept menu can be told from both the French one asked
  // for and the English fallback.
  ASSERT_TRUE(rebuild_with_language(f.app(), "ja"));
  EXPECT_EQ(f.app().menu()->items[1].text, "ファイル");

  f.backend().fail_menus(true);
  EXPECT_EQ(rebuild_with_language(f.app(), "fr"),
            std::unexpected(std::string("failed to update app menu: menu creation failed")));
  // The failed rebuild left the installed menu in place.
  EXPECT_EQ(f.app().menu()->items[1].text, "ファイル");
}

TEST(AppMenu, ClicksReachEveryWindowAsMenuClick) {
  AppStateFixture f;
  ASSERT_TRUE(f.app().create_window({.label = "main"}));
  ASSERT_TRUE(f.app().create_window({.label = "second"}));
  // The handler only needs the id; no menu has to be installed for it.
  handle_menu_event(f.app(), "file/new");
  handle_menu_event(f.app(), "tray/open-main");  // forwarded unchanged, whatever its menu
  std::vector<std::string> seen;
  for (const auto& e : f.backend().delivered_events()) seen.push_back(e.window + " " + e.event + " " + e.payload_json);
  // One event per window for each click, the windows in the order they were created. The payload
  // is the id as a JSON string, hence the quotes.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"main menu:click \"file/new\"", "second menu:click \"file/new\"",
                                      "main menu:click \"tray/open-main\"", "second menu:click \"tray/open-main\""}));
  // Nothing is asserted after this: the test passes when the handler returns normally although the
  // delivery fails.
  f.backend().fail_event_delivery(true);
  handle_menu_event(f.app(), "file/save");  // a failed emit is ignored
}

}  // namespace
}  // namespace postwren::desktop::menu_bar
