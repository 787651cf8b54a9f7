/*
 * Pairs each id in tray_ids with its text in `t` and returns the menu by value, so changing the
 * language means building a new menu.
 */
#include "desktop/tray_menu.hpp"

namespace postwren::desktop {

namespace shell = platform::shell;
using shell::MenuItem;

shell::Menu tray_menu(const TrayI18n& t, std::string language) {
  const auto item = [](std::string_view id, const std::string& text) { return MenuItem::item(std::string(id), text); };
  using namespace tray_ids;
  shell::Menu menu;
  menu.language = std::move(language);
  // The list order is the order in the menu. The submenu has a text but no id of its own, and
  // t.app_name has no item here.
  menu.items = {
      item(kOpenMain, t.open_main),
      item(kPreferences, t.preferences),
      MenuItem::separator(),
      MenuItem::submenu(t.cloud_sync, {item(kCloudPush, t.cloud_push), item(kCloudPull, t.cloud_pull),
                                       item(kCloudStatus, t.cloud_status)}),
      MenuItem::separator(),
      item(kCheckUpdates, t.check_updates),
      item(kFeedback, t.feedback),
      item(kOfficialWebsite, t.official_website),
      MenuItem::separator(),
      item(kRestart, t.restart),
      item(kQuit, t.quit),
  };
  return menu;
}

}  // namespace postwren::desktop
