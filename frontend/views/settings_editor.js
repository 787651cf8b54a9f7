// The Settings screen's Editor section: each editor preference (the view, the article's
// look, the count, the list), shown as the settings hold it with its default beside it,
// saved through set_settings with the whole record.
import { byId, el, fill } from "../dom.js";
import { attempt, inform } from "../ui.js";
import { CHOICES, EDITOR_DEFAULTS, editorPreferences } from "../lib/editor_settings.js";
import { t } from "../lib/i18n.js";
import * as store from "../settings_store.js";

// Each member in the order the form shows it: its label, its kind of control, and for a
// choice the label of each value (code themes go by their own names).
const FIELDS = [
  ["viewMode", "prefs.viewMode", { edit: "prefs.modeEdit", split: "prefs.modeSplit", preview: "prefs.modePreview" }],
  ["previewDevice", "prefs.previewDevice", { desktop: "prefs.deviceDesktop", mobile: "prefs.deviceMobile" }],
  ["syncScroll", "prefs.syncScroll", "check"],
  ["articleListView", "prefs.articleListView", { list: "lists.recent", tree: "lists.folders" }],
  ["countStatus", "prefs.countStatus", "check"],
  ["fontFamily", "prefs.fontFamily", "text"],
  ["fontSize", "prefs.fontSize", "text"],
  ["primaryColor", "prefs.primaryColor", "text"],
  ["isUseIndent", "prefs.isUseIndent", "check"],
  ["isUseJustify", "prefs.isUseJustify", "check"],
  ["codeBlockTheme", "prefs.codeBlockTheme", null],
  ["isShowLineNumber", "prefs.isShowLineNumber", "check"],
  ["isMacCodeBlock", "prefs.isMacCodeBlock", "check"],
  ["citeStatus", "prefs.citeStatus", "check"],
  ["previewTarget", "prefs.previewTarget", { wechat: "prefs.targetWechat", document: "prefs.targetDocument" }],
  ["customCss", "prefs.customCss", "css"],
];

const form = byId("editor-form");
const controls = new Map(); // member -> its control

const valueLabel = (labels, value) => (labels ? t(labels[value]) : value);

function defaultText(key, kind) {
  const value = EDITOR_DEFAULTS[key];
  if (kind === "check") return t(value ? "prefs.on" : "prefs.off");
  if (kind === "css") return t("prefs.none");
  return valueLabel(typeof kind === "object" ? kind : null, value);
}

function control(key, kind, stored) {
  const id = `editor-${key}`;
  if (kind === "check") return el("input", { id, type: "checkbox", checked: stored });
  if (kind === "text") return el("input", { id, type: "text", value: stored, spellcheck: "false" });
  if (kind === "css") return el("textarea", { id, spellcheck: "false", value: stored });
  const labels = kind;
  const values = labels ? Object.keys(labels) : CHOICES[key];
  return el("select", { id }, values.map((value) =>
    el("option", { value, selected: value === stored, text: valueLabel(labels, value) })));
}

function field(key, label, kind, stored) {
  const input = control(key, kind, stored);
  controls.set(key, input);
  const hint = el("span", { class: "hint", text: t("prefs.defaultIs", { value: defaultText(key, kind) }) });
  const note = kind === "css" ? el("span", { class: "hint", text: t("prefs.customCssNote") }) : null;
  if (kind === "check") {
    return el("div", { class: "field" }, el("label", { class: "check" }, input, el("span", { text: t(label) })), hint);
  }
  return el("label", { class: kind === "css" || key === "fontFamily" ? "field wide" : "field" },
    el("span", { text: t(label) }), input, hint, note);
}

// Draws the form with what the settings hold: sound values as they are, and in text
// fields also a value the page does not use, so that the writer sees it.
export function load() {
  const stored = store.settings()?.editor ?? {};
  const sound = editorPreferences(stored);
  controls.clear();
  fill(form, FIELDS.map(([key, label, kind]) => {
    const textual = kind === "text" || kind === "css";
    return field(key, label, kind, textual && typeof stored[key] === "string" ? stored[key] : sound[key]);
  }), el("div", { class: "row wide" }, el("button", { type: "submit", class: "primary", text: t("common.save") })));
}

function formValues() {
  return Object.fromEntries([...controls].map(([key, input]) =>
    [key, input.type === "checkbox" ? input.checked : input.value]));
}

// Saves the form; a style value the article could not use is said, and nothing saved.
async function save() {
  const values = formValues();
  const sound = editorPreferences(values);
  for (const [key, label, kind] of FIELDS) {
    if (kind === "text" && sound[key] !== values[key]) {
      throw new Error(t("prefs.badValue", { field: t(label), value: values[key] }));
    }
  }
  await store.update("editor", values);
  load();
  inform(t("prefs.saved"));
}

export function init() {
  form.addEventListener("submit", (e) => {
    e.preventDefault();
    attempt(save, e.submitter, "editor-form");
  });
}
