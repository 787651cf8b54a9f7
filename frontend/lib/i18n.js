// The page's own texts in the interface language: the nine languages of the menus, one
// text table per language under frontend/i18n/ (Hong Kong and Taiwan share the
// traditional Chinese one). Texts that come from the back end are shown as it writes
// them and never pass through here.
//
// A text may hold placeholders, "{name}", filled from the values given to t(). A text
// that depends on a count is a record of the language's plural forms ("one", "other",
// and "few", "many" where the language has them), chosen by the value `count`.
import en from "../i18n/en.js";
import zhHans from "../i18n/zh-Hans.js";
import zhHant from "../i18n/zh-Hant.js";
import fr from "../i18n/fr.js";
import de from "../i18n/de.js";
import ja from "../i18n/ja.js";
import ko from "../i18n/ko.js";
import ru from "../i18n/ru.js";

export const TABLES = Object.freeze({
  en, "zh-CN": zhHans, "zh-HK": zhHant, "zh-TW": zhHant, fr, de, ja, ko, ru,
});

// The language tags that name each Chinese language exactly, as the menus read them.
const CHINESE = new Map([
  ["zh", "zh-CN"], ["zh_CN", "zh-CN"], ["zh-CN", "zh-CN"], ["zh-Hans", "zh-CN"], ["zh-Hans-CN", "zh-CN"],
  ["zh-HK", "zh-HK"], ["zh_HK", "zh-HK"], ["zh-Hant-HK", "zh-HK"],
  ["zh-TW", "zh-TW"], ["zh_TW", "zh-TW"], ["zh-Hant", "zh-TW"], ["zh-Hant-TW", "zh-TW"],
]);
const BY_FIRST_TWO = ["en", "fr", "de", "ja", "ko", "ru"];

// The interface language a tag names, by the menus' own rule: the listed Chinese
// forms exactly, then the first two letters for the other languages, else English.
export function normalizeLanguage(tag) {
  const text = String(tag ?? "");
  if (CHINESE.has(text)) return CHINESE.get(text);
  const start = text.slice(0, 2);
  return text.length >= 2 && BY_FIRST_TWO.includes(start) ? start : "en";
}

let language = "en";
const listeners = new Set();

export function currentLanguage() {
  return language;
}

// Speaks `code` (one of TABLES) from now on; the listeners redraw what they show.
export function setLanguage(code) {
  const next = Object.hasOwn(TABLES, code) ? code : "en";
  if (next === language) return;
  language = next;
  for (const listener of listeners) listener(language);
}

export function onLanguageChange(listener) {
  listeners.add(listener);
}

const PLACEHOLDER = /\{(\w+)\}/g;

// The text of `key` in the current language (English where its table lacks it), its
// placeholders filled from `values`.
export function t(key, values = {}) {
  let text = TABLES[language][key] ?? en[key];
  if (text === undefined) return key;
  if (typeof text === "object") {
    const form = new Intl.PluralRules(language).select(Number(values.count));
    text = text[form] ?? text.other;
  }
  return text.replace(PLACEHOLDER, (whole, name) => (Object.hasOwn(values, name) ? String(values[name]) : whole));
}
