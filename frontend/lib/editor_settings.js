// The editor's preferences and the interface theme as the settings hold them (the
// `editor` and `uiTheme` sections of the settings view), read into what the page
// applies. The back end stores any text: a value the page does not know, or one that is
// not a sound style value, is taken as its default.
import { isColor, isFontFamily, isLength } from "./css_values.js";

const DEFAULT_FONT_FAMILY = "-apple-system-font,BlinkMacSystemFont, Helvetica Neue, PingFang SC, " +
  "Hiragino Sans GB , Microsoft YaHei UI , Microsoft YaHei ,Arial,sans-serif";

// What a new or reset record holds.
export const EDITOR_DEFAULTS = Object.freeze({
  viewMode: "split",
  previewDevice: "desktop",
  previewTarget: "wechat",
  syncScroll: true,
  themeName: "default",
  fontFamily: DEFAULT_FONT_FAMILY,
  fontSize: "16px",
  primaryColor: "#0F4C81",
  codeBlockTheme: "github",
  isMacCodeBlock: false,
  isShowLineNumber: false,
  citeStatus: true,
  countStatus: true,
  isUseIndent: false,
  isUseJustify: false,
  articleListView: "list",
  darkMode: false,
  customCss: "",
});

// The code themes vendored with highlight.js (scripts/vendor-preview).
const CODE_THEMES = ["github", "github-dark", "atom-one-light", "atom-one-dark", "vs", "vs2015", "xcode",
  "monokai"];

// The values the page offers for the members that name a choice.
export const CHOICES = Object.freeze({
  viewMode: ["edit", "split", "preview"],
  previewDevice: ["desktop", "mobile"],
  previewTarget: ["wechat", "document"],
  codeBlockTheme: CODE_THEMES,
  articleListView: ["list", "tree"],
});

const CHECKS = {
  fontFamily: isFontFamily,
  fontSize: isLength,
  primaryColor: isColor,
};

// The editor section as the page applies it: every member of its type and sound, else
// its default. `themeName` and `customCss` are kept as they are (the custom CSS is
// checked rule by rule where it is used).
export function editorPreferences(section) {
  const given = section && typeof section === "object" ? section : {};
  const sound = (key, value) => {
    const fallback = EDITOR_DEFAULTS[key];
    if (typeof value !== typeof fallback) return false;
    if (CHOICES[key]) return CHOICES[key].includes(value);
    return CHECKS[key] ? CHECKS[key](value) : true;
  };
  return Object.fromEntries(Object.entries(EDITOR_DEFAULTS)
    .map(([key, fallback]) => [key, sound(key, given[key]) ? given[key] : fallback]));
}

// The editor's view (lib/view.js) as the preferences give it.
export function viewOfPreferences(preferences) {
  return {
    mode: preferences.viewMode,
    device: preferences.previewDevice,
    syncScroll: preferences.syncScroll,
    fontSize: preferences.fontSize,
  };
}

// The editor section with the view's choices in it (the rest of it as it was).
export function sectionWithView(section, view) {
  return { ...section, viewMode: view.mode, previewDevice: view.device, syncScroll: view.syncScroll,
    fontSize: view.fontSize };
}

// ---- the interface theme ----

// The interface themes the page draws (style.css), the first its default.
export const UI_THEMES = ["serene", "ocean", "graphite"];

// The custom tokens and how each is checked.
const TOKEN_CHECKS = {
  colorPrimary: isColor,
  colorBgBase: isColor,
  colorTextBase: isColor,
  fontFamily: isFontFamily,
  borderRadius: (value) => Number.isInteger(value) && value >= 0 && value <= 64,
};

// The theme as the page draws it: a theme it has (else its default) and the custom
// tokens that are sound.
export function uiLook(uiTheme) {
  const theme = UI_THEMES.includes(uiTheme?.theme) ? uiTheme.theme : UI_THEMES[0];
  const given = uiTheme?.customTokens ?? {};
  const tokens = Object.fromEntries(Object.entries(TOKEN_CHECKS)
    .filter(([key, check]) => given[key] !== null && given[key] !== undefined && check(given[key]))
    .map(([key]) => [key, given[key]]));
  return { theme, tokens };
}
