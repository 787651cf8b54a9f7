// The title bar the page draws on its frameless window: minimise, maximise or restore,
// and close; a double click on the bar's free part maximises or restores the window,
// and a drag that begins there moves it. The window commands act on the calling window.
import { invoke } from "./ipc.js";
import { byId } from "./dom.js";
import { attempt } from "./ui.js";
import { onLanguageChange, t } from "./lib/i18n.js";

// How far the pointer moves with the button down before a press becomes a drag, so
// that the presses of a double click stay clicks.
const DRAG_DISTANCE = 4;

const bar = byId("titlebar");
const maximize = byId("window-maximize");

// The bar's free part: the bar itself and what only shows there (logo, name, badge).
function onFreePart(target) {
  return target instanceof Element && bar.contains(target) && !target.closest("button, a, input, select, textarea");
}

async function showMaximized() {
  const maximized = await invoke("plugin:window|is_maximized");
  maximize.dataset.maximized = String(maximized);
  const label = t(maximized ? "window.restore" : "window.maximise");
  maximize.title = label;
  maximize.setAttribute("aria-label", label);
}

const toggleMaximized = () => invoke("plugin:window|toggle_maximize");

// A press on the free part becomes a drag once the pointer has moved far enough with
// the primary button still down.
function followDrags() {
  let press = null;
  bar.addEventListener("mousedown", (e) => {
    press = e.button === 0 && onFreePart(e.target) ? { x: e.screenX, y: e.screenY } : null;
  });
  window.addEventListener("mousemove", (e) => {
    if (!press) return;
    if (!(e.buttons & 1)) {
      press = null;
      return;
    }
    if (Math.hypot(e.screenX - press.x, e.screenY - press.y) < DRAG_DISTANCE) return;
    press = null;
    attempt(() => invoke("plugin:window|start_dragging"));
  });
  window.addEventListener("mouseup", () => { press = null; });
}

export function init() {
  byId("window-minimize").addEventListener("click", () => attempt(() => invoke("plugin:window|minimize")));
  maximize.addEventListener("click", () => attempt(toggleMaximized));
  // The shell asks the page first while it holds unsaved work (views/closing.js).
  byId("window-close").addEventListener("click", () => attempt(() => invoke("plugin:window|close")));
  bar.addEventListener("dblclick", (e) => {
    if (onFreePart(e.target)) attempt(toggleMaximized);
  });
  followDrags();
  // Maximising or restoring (from here or from the desktop) resizes the page.
  window.addEventListener("resize", () => attempt(showMaximized));
  onLanguageChange(() => attempt(showMaximized));
  attempt(showMaximized);
}
