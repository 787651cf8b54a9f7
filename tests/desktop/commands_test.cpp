/*
 * Runs the clipboard, theme and menu popup commands against the fixture's backend and checks both
 * the answer and what the backend received. `call` sends a command name and JSON arguments through
 * the command table, so argument decoding and error wording are covered as well. Each test builds
 * its own fixture, then switches backend failures on part way through where it needs them, so the
 * order of statements within a test matters. The test of the failing theme steps calls the theme
 * function directly and compares its returned error.
 */
#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "commands/app_state_fixture.hpp"
#include "commands/clipboard.hpp"
#include "commands/theme.hpp"
#include "commands/window.hpp"
#include "desktop/menu_bar.hpp"

namespace postwren::commands {
namespace {

namespace shell = platform::shell;
using test_support::AppStateFixture;
using Theme = shell::Theme;

// Calls a command through the command table as the window `label` would, on this
// (the main) thread, and gives "ok <json>" or "err <json>".
std::string call(AppStateFixture& f, const std::string& label, const std::string& command, shell::Value args) {
  // Built on the first call and then shared by the tests in this process. It holds nothing of a
  // fixture: the app and the window come in with each call.
  static const auto handler = app::make_command_handler(app::build_command_table());
  std::string answer;
  // The reply lambda writes to the local `answer` by reference, so this helper only suits commands
  // that reply before the handler returns. Without a reply the result is an empty string, which
  // matches neither an "ok" nor an "err" expectation.
  shell::Invocation inv{
      command, std::move(args), f.app().get_window(label),
      std::make_shared<shell::ReplySlot>([&](bool ok, std::string json) { answer = (ok ? "ok " : "err ") + json; })};
  EXPECT_TRUE(handler(f.app(), inv));
  return answer;
}

TEST(ClipboardCommands, CopyPlainTextOrHtmlWithItsAlternative) {
  AppStateFixture f;
  EXPECT_EQ(call(f, "main", "copy_text", {{"request", {{"text", "héllo"}}}}), "ok {\"success\":true}");
  EXPECT_EQ(f.backend().clipboard().text, "héllo");
  EXPECT_FALSE(f.backend().clipboard().html);

  // Without `plainText` the text alternative is derived from the markup. Each paragraph ends with
  // a line break here, the last one too, so two paragraphs give "a\nb\n".
  EXPECT_EQ(call(f, "main", "copy_html", {{"request", {{"html", "<p>a</p><p>b</p>"}}}}), "ok {\"success\":true}");
  EXPECT_EQ(f.backend().clipboard().html, "<p>a</p><p>b</p>");
  EXPECT_EQ(f.backend().clipboard().text, "a\nb\n");

  // An empty `plainText` counts as given: the alternative stays empty and is not derived as "x"
  // from the markup.
  EXPECT_EQ(call(f, "main", "copy_html", {{"request", {{"html", "<b>x</b>"}, {"plainText", ""}}}}),
            "ok {\"success\":true}");
  EXPECT_EQ(f.backend().clipboard().text, "");
  // A request may also be an array of its fields in order. Null in the second place counts as no
  // `plainText`, so "y" is derived from the markup.
  EXPECT_EQ(call(f, "main", "copy_html", {{"request", shell::Value::array({"<i>y</i>", nullptr})}}),
            "ok {\"success\":true}");
  EXPECT_EQ(f.backend().clipboard().text, "y");
  EXPECT_EQ(call(f, "main", "copy_text", {{"request", shell::Value::array({"t"})}}), "ok {\"success\":true}");

  // The error is itself a JSON string, so its quotes are part of the expected answer.
  f.backend().fail_clipboard(true);
  EXPECT_EQ(call(f, "main", "copy_text", {{"request", {{"text", "t"}}}}),
            "err \"failed to write clipboard: clipboard unavailable\"");
}

TEST(ClipboardCommands, RequestsThatDoNotReadCopyNothing) {
  AppStateFixture f;
  // Puts a known text on the clipboard, so the last check can tell that no refused request wrote
  // anything.
  ASSERT_TRUE(f.app().write_clipboard("before"));
  // In order: an unknown key in place of `text`, a number as text, an array too long, `html`
  // missing, an array too short, a number as `plainText`, and no request at all.
  const std::vector<std::pair<std::string, shell::Value>> cases = {
      {"copy_text", {{"request", {{"txt", "t"}}}}},
      {"copy_text", {{"request", {{"text", 5}}}}},
      {"copy_text", {{"request", shell::Value::array({"a", "b"})}}},
      {"copy_html", {{"request", {{"plainText", "p"}}}}},
      {"copy_html", {{"request", shell::Value::array({"<p>"})}}},
      {"copy_html", {{"request", {{"html", "<p>"}, {"plainText", 1}}}}},
      {"copy_text", shell::Value::object()},
  };
  for (const auto& [command, args] : cases) {
    // Only the start of the message is compared, since the reason after the command name depends
    // on the case.
    EXPECT_TRUE(call(f, "main", command, args).starts_with("err \"invalid args `request` for command `" + command))
        << args.dump();
  }
  EXPECT_EQ(f.backend().clipboard().text, "before");
}

TEST(WindowTheme, SetsOnlyTheCallingWindowAndRefusesOtherNames) {
  AppStateFixture f;
  auto main = *f.app().create_window({.label = "main"});
  auto other = *f.app().create_window({.label = "feedback-window"});
  EXPECT_EQ(call(f, "main", "set_window_theme", {{"theme", "dark"}}), "ok null");
  EXPECT_EQ(main->state().theme, Theme::Dark);
  EXPECT_EQ(main->state().appearance, Theme::Dark);
  EXPECT_EQ(other->state().theme, std::nullopt);
  EXPECT_EQ(other->state().appearance, std::nullopt);

  EXPECT_EQ(call(f, "feedback-window", "set_window_theme", {{"theme", "light"}}), "ok null");
  EXPECT_EQ(other->state().appearance, Theme::Light);
  // "system" is stored as no theme at all: both values of this window go back to empty, while the
  // other window keeps Light.
  EXPECT_EQ(call(f, "main", "set_window_theme", {{"theme", "system"}}), "ok null");
  EXPECT_EQ(main->state().theme, std::nullopt);
  EXPECT_EQ(main->state().appearance, std::nullopt);
  EXPECT_EQ(other->state().appearance, Theme::Light);

  // Names are matched with their case, so "Dark" is refused like an unknown name, and so is a
  // value that is not a string.
  for (const auto& refused : {shell::Value("Dark"), shell::Value("auto"), shell::Value(1)}) {
    EXPECT_TRUE(call(f, "main", "set_window_theme", {{"theme", refused}})
                    .starts_with("err \"invalid args `theme` for command `set_window_theme`: "))
        << refused.dump();
  }
  EXPECT_EQ(call(f, "main", "set_window_theme", {{"theme", "Dark"}}),
            "err \"invalid args `theme` for command `set_window_theme`: unknown variant `Dark`, expected one of "
            "`light`, `dark`, `system`\"");
  // The theme was last cleared by "system", so an empty value here shows that none of the refused
  // calls set one.
  EXPECT_EQ(main->state().theme, std::nullopt);
}

TEST(WindowTheme, EachFailingStepEndsItWithItsText) {
  AppStateFixture f;
  auto main = *f.app().create_window({.label = "main"});
  // The steps run in a fixed order: the shell's theme, the native window, then the appearance.
  // Each failure is switched off again before the next one, or the earlier step would hide the
  // later.
  f.backend().fail_window_changes(true);
  EXPECT_EQ(theme::set_window_theme(*main, theme::WindowTheme::Dark),
            std::unexpected(std::string("set window theme failed: window change failed: main")));
  f.backend().fail_window_changes(false);

  f.backend().fail_native_window(shell::ShellError{"window gone"});
  EXPECT_EQ(theme::set_window_theme(*main, theme::WindowTheme::Dark),
            std::unexpected(std::string("get ns_window failed: window gone")));
  // The shell's theme changed before the step that failed.
  EXPECT_EQ(main->state().theme, Theme::Dark);
  // The appearance is set after the native window is fetched, so it is still empty. Nothing rolls
  // the theme back.
  EXPECT_EQ(main->state().appearance, std::nullopt);
  f.backend().fail_native_window(std::nullopt);

  // Here the lookup succeeds but gives null, which has an error text of its own.
  f.backend().null_native_window(true);
  EXPECT_EQ(theme::set_window_theme(*main, theme::WindowTheme::Light),
            std::unexpected(std::string("ns_window is null")));
}

TEST(PopupAppMenu, ShowsTheInstalledMenuInTheCallingWindow) {
  AppStateFixture f;
  (void)f.app().create_window({.label = "main"});
  (void)f.app().create_window({.label = "feedback-window"});
  EXPECT_EQ(call(f, "main", "popup_app_menu", shell::Value::object()), "ok null");
  EXPECT_TRUE(f.backend().popups().empty());  // no menu yet: nothing to show

  // Installs the menu that the popup will show. The popup takes the installed menu, so its texts
  // are German without a language in the call.
  ASSERT_TRUE(desktop::menu_bar::rebuild_with_language(f.app(), "de"));
  EXPECT_EQ(call(f, "feedback-window", "popup_app_menu", shell::Value::object()), "ok null");
  ASSERT_EQ(f.backend().popups().size(), 1u);
  EXPECT_EQ(f.backend().popups()[0].window, "feedback-window");
  // Seven top-level submenus; index 1 is the file menu.
  EXPECT_EQ(f.backend().popups()[0].menu.items.size(), 7u);
  EXPECT_EQ(f.backend().popups()[0].menu.items[1].text, "Datei");

  f.backend().fail_menus(true);
  EXPECT_EQ(call(f, "main", "popup_app_menu", shell::Value::object()), "err \"menu popup failed\"");
}

}  // namespace
}  // namespace postwren::commands
