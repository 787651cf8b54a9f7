// The open article's saved versions: each save keeps one, and so does the editor before
// something replaces unsaved text (then with the fields, and a note saying what came
// over it). Restore puts a version into the editor as one edit that Ctrl+Z takes back.
import { invoke } from "../ipc.js";
import { byId, el, fill } from "../dom.js";
import { attempt, inform } from "../ui.js";
import { fieldsFromMeta } from "../lib/articles.js";
import { errorText } from "../lib/errors.js";
import { onLanguageChange, t } from "../lib/i18n.js";
import { secondsTime } from "../lib/time.js";

const ui = {
  panel: byId("versions"),
  list: byId("version-list"),
  preview: byId("version-preview"),
  toggle: byId("article-versions"),
};

// What the versions need of the editor: `openArticle()` (as articles.openArticle
// gives it), `dirty()`, `settleUnsaved(actionKey)` and `replace(text, fields)`, which puts
// a text and fields in as one edit (the fields it has, when none are given).
let editor = null;

// What the versions kept before a replacement say. Stored with the version and shown as
// stored, in English whatever the language: they are the version's data.
export const BEFORE_TAKING = "your text before taking the file from disk";
export const BEFORE_RESTORING = "your text before restoring a version";

function render(records) {
  ui.preview.textContent = "";
  if (records.length === 0) {
    fill(ui.list, el("li", { class: "muted", text: t("versions.none") }));
    return;
  }
  fill(ui.list, records.map((record) => el("li", { class: "version" },
    el("button", {
      type: "button",
      class: "item",
      onclick: () => { ui.preview.textContent = record.content; },
    }, secondsTime(record.created_at),
    record.created_by ? el("span", { class: "muted small", text: ` · ${record.created_by}` }) : null),
    el("button", {
      type: "button",
      class: "small",
      "aria-label": t("versions.restoreLabel", { time: secondsTime(record.created_at) }),
      onclick: (event) => attempt(() => restore(record), event.currentTarget, "article-restore"),
    }, t("common.restore")))));
}

// Shows the open article's versions anew, when they are shown.
export async function refresh() {
  const article = editor.openArticle();
  if (ui.panel.hidden || !article) return;
  render(await invoke("list_article_history", { relativePath: article.relativePath }));
}

// Keeps the editor's unsaved text and fields as a version of the open article (`note`
// says what comes over it). Whether it is kept: a failure is reported, and then
// nothing may replace the text.
export async function keepUnsaved(note) {
  const article = editor.openArticle();
  const kept = await attempt(() => invoke("save_article_version", {
    relativePath: article.relativePath, content: article.body, frontMatter: article.frontMatter, note,
  }).then(() => true, (error) => {
    throw new Error(t("versions.notKept", { error: errorText(error) }));
  }), null, "article-version");
  if (kept) await attempt(refresh, null, "versions");
  return kept === true;
}

// Puts a saved version into the editor as one edit (Ctrl+Z brings back what it
// replaced); unsaved text is kept as a version of its own first. A version that holds
// the writer's fields too (one kept before a replacement, which says so) brings them
// back with the body.
async function restore(record) {
  if (editor.dirty() && !(await keepUnsaved(BEFORE_RESTORING)) &&
    !(await editor.settleUnsaved("unsaved.restoringVersion"))) return;
  if (record.created_by) {
    const article = await invoke("open_article_version", { id: record.id });
    editor.replace(article.content, fieldsFromMeta(article.meta));
  } else {
    editor.replace((await invoke("restore_article_history", { id: record.id })).content);
  }
  inform(t("versions.restored", { time: secondsTime(record.created_at) }));
}

export function init(editorOfVersions) {
  editor = editorOfVersions;
  ui.toggle.addEventListener("click", (event) => {
    ui.panel.hidden = !ui.panel.hidden;
    attempt(refresh, event.currentTarget);
  });
  // The list shown is drawn anew in the new language, its times too.
  onLanguageChange(() => attempt(refresh, null, "versions"));
}
