// The events the back end sends to this page, by name: the one list of them on this side.
// The back end sends them under the same names (src/base/page_events.hpp says what each
// carries).
export const BACKEND_READY = "backend-ready";
export const MENU_CLICK = "menu:click";
export const TRAY_NAVIGATE = "tray:navigate";
export const TRAY_CLOUD_PULL = "tray:cloud-pull";
export const TRAY_CHECK_UPDATES = "tray:check-updates";
export const DEEP_LINK = "deep-link://new-url";
export const CLOSE_REQUESTED = "window:close-requested";
export const BRIDGE_STATUS = "bridge:status";
export const SYNC_PROGRESS = "sync:progress";
