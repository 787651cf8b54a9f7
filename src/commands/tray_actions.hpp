// The tray's items over the application state: the tray handle and its language, and
// the Cloud Sync tasks, which run the workspace sync commands.
#pragma once

#include <string>

#include "platform/shell/app.hpp"

namespace postwren::commands::tray_actions {

// The shell's menu-event handler for the tray (it sees every menu's clicks).
void handle_menu_event(platform::shell::AppHandle& app, const std::string& item_id);

}  // namespace postwren::commands::tray_actions
