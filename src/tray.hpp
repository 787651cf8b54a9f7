// The tray icon and its menu in the interface language.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "infra/poisonable.hpp"
#include "platform/shell/app.hpp"

namespace postwren::tray {

// Registered beside AppState: the tray icon, or nothing when it could not be built.
struct TrayHandle {
  infra::Poisonable<std::shared_ptr<platform::shell::TrayIcon>> icon;
};

// Creates the tray icon with its tooltip and menu and stores it in `handle`.
std::expected<void, platform::shell::ShellError> build(platform::shell::AppHandle& app, TrayHandle& handle);

// Receives every menu click (the shell hands the application menu's clicks to it as
// well): counts it as "tray_menu_clicked", then acts on the tray's own items.
void handle_menu_event(platform::shell::AppHandle& app, const std::string& item_id);

// Replaces the tray menu by one in the current language.
std::expected<void, std::string> rebuild(platform::shell::AppHandle& app, TrayHandle& handle);

}  // namespace postwren::tray
