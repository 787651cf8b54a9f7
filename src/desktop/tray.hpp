// The tray icon and its menu in the interface language.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "base/poisonable.hpp"
#include "platform/shell/app.hpp"

namespace postwren::desktop::tray {

// Registered beside AppState: the tray icon, or nothing when it could not be built.
struct TrayHandle {
  base::Poisonable<std::shared_ptr<platform::shell::TrayIcon>> icon;
};

// Creates the tray icon with its tooltip and menu and stores it in `handle`.
std::expected<void, platform::shell::ShellError> build(platform::shell::AppHandle& app, TrayHandle& handle);

// Replaces the tray menu by one in the current language.
std::expected<void, std::string> rebuild(platform::shell::AppHandle& app, TrayHandle& handle);

}  // namespace postwren::desktop::tray
