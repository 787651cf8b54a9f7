/*
 * Lays out the whole menu bar as one nested list, taking labels from the given texts and fixing
 * ids, order and shortcuts here, so these are the same in every language. Entries made with item()
 * carry an id such as "file/save" that the front end must recognise; predefined() entries carry an
 * action instead of an id.
 */
#include "desktop/app_menu.hpp"

namespace postwren::desktop {

namespace shell = platform::shell;
using shell::MenuItem;
using shell::PredefinedAction;

shell::Menu app_menu(const MenuI18n& t, std::string language) {
  const auto sep = MenuItem::separator;
  const auto predefined = MenuItem::predefined;
  // Leaving out the third argument gives an empty optional, meaning no shortcut, as for
  // "format/quote".
  const auto item = [](std::string id, const std::string& text, std::optional<std::string> accelerator = {}) {
    return MenuItem::item(std::move(id), text, std::move(accelerator));
  };
  shell::Menu menu;
  // The caller's tag is stored as given; nothing here checks that it matches the language of the
  // texts.
  menu.language = std::move(language);
  // Ids are a contract with the front end, so a label may change freely but an id may not. The
  // same text can serve two entries: t.about labels both the predefined About and "help/about",
  // which arrives as a click. Quit appears twice with one action but separate labels, t.quit_app
  // and t.quit.
  menu.items = {
      MenuItem::submenu(
          t.app,
          {predefined(PredefinedAction::About, t.about), sep(), predefined(PredefinedAction::Services, t.services),
           sep(), predefined(PredefinedAction::Hide, t.hide_app), predefined(PredefinedAction::Quit, t.quit_app)}),
      MenuItem::submenu(
          t.file, {item("file/new", t.new_article, "CmdOrCtrl+N"), item("file/open-workspace", t.open_workspace), sep(),
                   item("file/save", t.save, "CmdOrCtrl+S"), sep(), predefined(PredefinedAction::Quit, t.quit)}),
      MenuItem::submenu(
          t.edit,
          {item("edit/undo", t.undo, "CmdOrCtrl+Z"), item("edit/redo", t.redo, "CmdOrCtrl+Shift+Z"), sep(),
           predefined(PredefinedAction::Cut, t.cut), predefined(PredefinedAction::Copy, t.copy),
           predefined(PredefinedAction::Paste, t.paste), predefined(PredefinedAction::SelectAll, t.select_all)}),
      MenuItem::submenu(t.format,
                        {item("format/bold", t.bold, "CmdOrCtrl+B"), item("format/italic", t.italic, "CmdOrCtrl+I"),
                         item("format/strikethrough", t.strikethrough), item("format/heading", t.heading),
                         item("format/quote", t.quote), item("format/code", t.inline_code),
                         item("format/link", t.link, "CmdOrCtrl+K"), item("format/image", t.image),
                         item("format/unordered-list", t.unordered_list), item("format/ordered-list", t.ordered_list)}),
      MenuItem::submenu(t.insert,
                        {item("insert/table", t.table), item("insert/formula", t.formula),
                         item("insert/horizontal-rule", t.horizontal_rule), item("insert/datetime", t.datetime)}),
      MenuItem::submenu(
          t.view,
          {item("view/edit", t.edit_mode), item("view/split", t.split_mode), item("view/preview", t.preview_mode),
           sep(), item("view/style-panel", t.toggle_style_panel), item("view/sync-scroll", t.toggle_sync_scroll), sep(),
           item("view/desktop", t.desktop_preview), item("view/mobile", t.mobile_preview)}),
      MenuItem::submenu(t.help, {item("help/about", t.about)}),
  };
  return menu;
}

}  // namespace postwren::desktop
