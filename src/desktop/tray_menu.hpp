// The tray icon's menu: the program's everyday controls, with the Cloud Sync submenu.
#pragma once

#include <string>

#include "desktop/tray_texts.hpp"
#include "platform/shell/menu.hpp"

namespace postwren::desktop {

// The ids of the tray menu's items; a click reports one of them.
namespace tray_ids {
inline constexpr std::string_view kOpenMain = "tray/open-main";
inline constexpr std::string_view kPreferences = "tray/preferences";
inline constexpr std::string_view kCloudPush = "tray/cloud-push";
inline constexpr std::string_view kCloudPull = "tray/cloud-pull";
inline constexpr std::string_view kCloudStatus = "tray/cloud-status";
inline constexpr std::string_view kCheckUpdates = "tray/check-updates";
inline constexpr std::string_view kFeedback = "tray/feedback";
inline constexpr std::string_view kOfficialWebsite = "tray/official-website";
inline constexpr std::string_view kRestart = "tray/restart";
inline constexpr std::string_view kQuit = "tray/quit";
}  // namespace tray_ids

platform::shell::Menu tray_menu(const TrayI18n& texts, std::string language);

}  // namespace postwren::desktop
