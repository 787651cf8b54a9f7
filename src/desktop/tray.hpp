// The tray icon and its menu in the interface language, and what its items do.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/poisonable.hpp"
#include "platform/shell/app.hpp"

namespace postwren::desktop::tray {

// The target of the tray's log records, the records of the commands its items run
// included.
inline constexpr std::string_view kLogTarget = "postwren_lib::tray";

// The tray icon (nothing when it could not be built) and the interface language its
// menu is in, as the settings hold it.
struct TrayHandle {
  struct Slot {
    std::shared_ptr<platform::shell::TrayIcon> icon;
    std::string language;
  };
  base::Poisonable<Slot> slot;
};

// Creates the tray icon (the default window icon, the tooltip and the menu in
// `language`) and stores it in `handle`. A click on the icon shows or creates the
// main window.
std::expected<void, platform::shell::ShellError> build(platform::shell::AppHandle& app, TrayHandle& handle,
                                                       const std::string& language);

// Replaces the tray menu by one in `language`.
std::expected<void, std::string> rebuild(TrayHandle& handle, const std::string& language);

// The Cloud Sync items Push and Status: each starts a task of its own that only logs
// its outcome. Pull shows the main window and hands the pull to its page
// ("tray:cloud-pull"), which asks before replacing local changes.
enum class CloudAction { Push, Status };
using CloudTask = std::function<void(CloudAction)>;

// An application-wide menu-event handler: tracks "tray_menu_clicked" for every id,
// then acts on the tray's own ids. `handle` is null before the tray exists; the
// language then is the system's.
void handle_menu_event(platform::shell::AppHandle& app, const std::string& item_id, TrayHandle* handle,
                       const CloudTask& cloud);

// The interface language the tray's menu is in; the system's while there is no tray
// handle (null).
std::string language_of(TrayHandle* handle);

// Shows and focuses the window "main", or creates it (framed, visible, titled in
// `language`) when it is gone.
std::expected<void, std::string> show_or_create_main_window(platform::shell::AppHandle& app,
                                                            const std::string& language);

}  // namespace postwren::desktop::tray
