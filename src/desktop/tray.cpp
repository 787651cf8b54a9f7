#include "desktop/tray.hpp"

#include <stdexcept>

#include "analytics/lib.hpp"

namespace postwren::desktop::tray {

namespace shell = platform::shell;

namespace {

shell::Menu tray_menu(const std::string& language) {
  shell::Menu menu;
  menu.language = language;
  return menu;
}

}  // namespace

std::expected<void, shell::ShellError> build(shell::AppHandle& app, TrayHandle& handle, const std::string& language) {
  shell::TrayConfig config;
  config.tooltip = app.context().config.product_name;
  config.menu = tray_menu(language);
  auto icon = app.create_tray(std::move(config));
  if (!icon) return std::unexpected(icon.error());
  auto slot = handle.icon.lock();
  if (!slot) return std::unexpected(shell::ShellError{slot.error().message()});
  **slot = std::move(*icon);
  return {};
}

void handle_menu_event(shell::AppHandle& app, const std::string& item_id, const std::string& language) {
  (void)beaconry::track_event(app, "tray_menu_clicked", shell::Value{{"item", item_id}});
  if (item_id == "tray/feedback") {
    const bool chinese = language.starts_with("zh");
    (void)beaconry::open_feedback_window(app, chinese ? beaconry::FeedbackWindowLocale::Zh
                                                      : beaconry::FeedbackWindowLocale::En);
  }
}

std::expected<void, std::string> rebuild(TrayHandle& handle, const std::string& language) {
  auto menu = tray_menu(language);
  std::shared_ptr<shell::TrayIcon> icon;
  {
    auto slot = handle.icon.lock();
    // The tray lock is only poisoned by a fault inside this module; nothing sane is left.
    if (!slot) throw std::logic_error("tray handle lock poisoned");
    icon = **slot;
  }
  if (!icon) return std::unexpected(std::string("tray icon not initialized"));
  if (auto set = icon->set_menu(std::move(menu)); !set) {
    return std::unexpected("failed to update tray menu: " + set.error().message);
  }
  return {};
}

}  // namespace postwren::desktop::tray
