// The settings the page edits, as changes to the whole settings view that
// `get_settings` gives and `set_settings` takes back.
import { t } from "./i18n.js";

// The languages of the menus and the tray, in their own names.
export const LANGUAGES = [
  ["en", "English"],
  ["zh-CN", "简体中文"],
  ["zh-TW", "繁體中文（台灣）"],
  ["zh-HK", "繁體中文（香港）"],
  ["fr", "Français"],
  ["de", "Deutsch"],
  ["ja", "日本語"],
  ["ko", "한국어"],
  ["ru", "Русский"],
];

// The view with `changes` merged into its section `section` (or at the top when
// `section` is null); the view itself is left as it was.
export function withChanges(view, section, changes) {
  const next = structuredClone(view);
  if (section === null) Object.assign(next, changes);
  else next[section] = { ...next[section], ...changes };
  return next;
}

// The workspace-sync section from the form's texts: blank texts are absent values.
export function workspaceSyncFrom(form) {
  const text = (value) => (String(value ?? "").trim() || null);
  return {
    provider: form.provider,
    githubRepo: text(form.repo),
    githubBranch: text(form.branch),
    githubToken: text(form.token),
    autoSync: Boolean(form.autoSync),
  };
}

// The question before a pull that replaces `count` local changes.
export function pullWarning(count) {
  return t("github.pullWarning", { count });
}
