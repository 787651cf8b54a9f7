// The tray icon and its menu in the interface language, and what its items do.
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

// Creates the tray icon (the default window icon, the tooltip and the menu in the
// current language) and stores it in `handle`.
std::expected<void, platform::shell::ShellError> build(platform::shell::AppHandle& app, TrayHandle& handle);

// Replaces the tray menu by one in the current language.
std::expected<void, std::string> rebuild(platform::shell::AppHandle& app, TrayHandle& handle);

// An application-wide menu-event handler: tracks "tray_menu_clicked" for every id,
// then acts on the tray's own ids.
void handle_menu_event(platform::shell::AppHandle& app, const std::string& item_id);

// Shows and focuses the window "main", or creates it (framed, visible) when it is gone.
std::expected<void, std::string> show_or_create_main_window(platform::shell::AppHandle& app);

}  // namespace postwren::tray
