// The tray icon and its menu in the interface language.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "base/poisonable.hpp"
#include "platform/shell/app.hpp"

namespace postwren::desktop::tray {

// The tray icon, or nothing when it could not be built.
struct TrayHandle {
  base::Poisonable<std::shared_ptr<platform::shell::TrayIcon>> icon;
};

// Creates the tray icon with its tooltip and a menu in `language` and stores it in
// `handle`.
std::expected<void, platform::shell::ShellError> build(platform::shell::AppHandle& app, TrayHandle& handle,
                                                       const std::string& language);

// Receives every menu click (the shell hands the application menu's clicks to it as
// well): counts it as "tray_menu_clicked", then acts on the tray's own items.
// `language` is the interface language of the moment.
void handle_menu_event(platform::shell::AppHandle& app, const std::string& item_id, const std::string& language);

// Replaces the tray menu by one in `language`.
std::expected<void, std::string> rebuild(TrayHandle& handle, const std::string& language);

}  // namespace postwren::desktop::tray
