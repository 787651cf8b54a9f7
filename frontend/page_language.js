// The page in the interface language: the texts of the markup that carry a key
// (data-i18n for the text, data-i18n-title, -aria-label and -placeholder for those
// attributes) in the language of the `language` setting, at start and whenever it
// changes. What the views draw themselves they redraw on their own.
import { invoke } from "./ipc.js";
import { attempt } from "./ui.js";
import { currentLanguage, normalizeLanguage, onLanguageChange, setLanguage, t } from "./lib/i18n.js";

const ATTRIBUTES = ["title", "aria-label", "placeholder"];

function translatePage() {
  document.documentElement.lang = currentLanguage();
  for (const node of document.querySelectorAll("[data-i18n]")) node.textContent = t(node.dataset.i18n);
  for (const attribute of ATTRIBUTES) {
    for (const node of document.querySelectorAll(`[data-i18n-${attribute}]`)) {
      node.setAttribute(attribute, t(node.getAttribute(`data-i18n-${attribute}`)));
    }
  }
}

// Speaks the language that the setting's value names, as the menus and the tray read
// it (the back end fills in the system's language where the settings have none).
export function followSetting(language) {
  setLanguage(normalizeLanguage(language));
}

export function init() {
  onLanguageChange(translatePage);
  attempt(async () => followSetting((await invoke("get_settings")).language), null, "settings-language");
}
