// Every event the back end sends to the page, with what its payload holds: the one list
// of them on this side. The page's listeners take the same names from
// frontend/lib/events.js.
#pragma once

#include <string_view>

namespace postwren::base::page_events {

// Start-up is done: the stores are built and the page may call its commands. Null.
inline constexpr std::string_view kBackendReady = "backend-ready";

// An item of the application menu was chosen. Its id.
inline constexpr std::string_view kMenuClick = "menu:click";

// Tray items the page carries out: Preferences (the route to show, "/settings"),
// Pull from the cloud and Check for updates (null each).
inline constexpr std::string_view kTrayNavigate = "tray:navigate";
inline constexpr std::string_view kTrayCloudPull = "tray:cloud-pull";
inline constexpr std::string_view kTrayCheckUpdates = "tray:check-updates";

// A postwren: link started the program or reached it. [the link].
inline constexpr std::string_view kDeepLink = "deep-link://new-url";

// The page is asked before its window closes or the program quits or restarts
// (platform/shell/close_guard.hpp). {"requestId", "reason", "keysHanded" where the
// desktop counts them, "unattended": true when nobody is there to answer}.
inline constexpr std::string_view kCloseRequested = "window:close-requested";

// The extension bridge's status changed. The status, as bridge_status gives it.
inline constexpr std::string_view kBridgeStatus = "bridge:status";

// A publish run went a step further. {"jobId", "progress": {"platform", "stage",
// "message"}}.
inline constexpr std::string_view kSyncProgress = "sync:progress";

}  // namespace postwren::base::page_events
