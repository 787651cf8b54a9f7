// The page's look and the window's: light or dark (the editor's `darkMode`), the
// interface theme and the writer's own theme values (`uiTheme`), as the settings hold
// them. The window's frame and menu bar follow through set_window_theme. A choice the
// page kept in its own storage before the settings held it is carried into them once.
import { invoke } from "./ipc.js";
import { attempt } from "./ui.js";
import { editorPreferences, uiLook } from "./lib/editor_settings.js";
import { carryKeptAppearance } from "./lib/kept_appearance.js";
import * as store from "./settings_store.js";

// Each custom token as the custom properties of the page's colours (style.css) it sets.
const TOKEN_PROPERTIES = {
  colorPrimary: (value) => ({ "--accent": value }),
  colorBgBase: (value) => ({ "--surface": value, "--panel": `color-mix(in srgb, ${value} 92%, #808080)` }),
  colorTextBase: (value) => ({ "--text": value, "--muted": `color-mix(in srgb, ${value} 65%, transparent)` }),
  borderRadius: (value) => ({ "--radius": `${value}px` }),
  fontFamily: (value) => ({ "--font": value }),
};
const TOKEN_NAMES = ["--accent", "--surface", "--panel", "--text", "--muted", "--radius", "--font"];

let windowTheme = null;

function apply(view) {
  const root = document.documentElement;
  const theme = editorPreferences(view.editor).darkMode ? "dark" : "light";
  const look = uiLook(view.uiTheme);
  root.dataset.theme = theme;
  root.dataset.uiTheme = look.theme;
  const frame = document.querySelector(".frame");
  for (const name of TOKEN_NAMES) frame.style.removeProperty(name);
  for (const [token, value] of Object.entries(look.tokens)) {
    for (const [name, set] of Object.entries(TOKEN_PROPERTIES[token](value))) frame.style.setProperty(name, set);
  }
  if (theme !== windowTheme) {
    windowTheme = theme;
    attempt(() => invoke("set_window_theme", { theme }), null, "appearance");
  }
}

// The page's storage, or null when it may not have one.
function pageStorage() {
  try {
    return localStorage;
  } catch {
    return null;
  }
}

export function init() {
  store.onSettings(apply);
  attempt(() => carryKeptAppearance(pageStorage(), (change) => store.update("editor", change)), null, "appearance");
}
