// The Articles screen: the workspace, its articles (newest first) and folder tree, and
// the editor with the front-matter fields, save, create, rename, delete and the saved
// versions.
import { invoke } from "../ipc.js";
import { byId, el, fill } from "../dom.js";
import { ask, attempt, inform } from "../ui.js";
import { fieldsFromMeta, folderOf, frontMatterFromFields, newArticlePath, treeRows } from "../lib/articles.js";
import { editFor } from "../lib/markdown_edit.js";
import { renderMarkdown } from "../lib/render.js";
import { sameAsArticle } from "../lib/recovery.js";
import { secondsTime, shortTime } from "../lib/time.js";
import * as preview from "./preview.js";
import * as recovery from "./recovery.js";

const ui = {
  workspacePath: byId("workspace-path"),
  workspaceInput: byId("workspace-input"),
  list: byId("article-list"),
  tree: byId("article-tree"),
  tabRecent: byId("tab-recent"),
  tabFolders: byId("tab-folders"),
  editor: byId("editor"),
  empty: byId("editor-empty"),
  path: byId("editor-path"),
  dirty: byId("editor-dirty"),
  body: byId("article-body"),
  renameForm: byId("rename-form"),
  renameInput: byId("rename-input"),
  deleteConfirm: byId("delete-confirm"),
  versions: byId("versions"),
  versionList: byId("version-list"),
  versionPreview: byId("version-preview"),
  fields: {
    title: byId("fm-title"),
    tags: byId("fm-tags"),
    category: byId("fm-category"),
    summary: byId("fm-summary"),
    cover: byId("fm-cover"),
  },
};

const state = {
  workspace: null,
  articles: [],
  tree: [],
  expanded: new Set(),
  open: null, // {relativePath, meta}
  saved: null, // the editor's content as it is on disk: {body, fields}
  dirty: false,
  kept: null, // the relative path whose recovery copy this editor keeps
};

// The open article as the editor holds it now, or null.
export function openArticle() {
  if (!state.open) return null;
  return {
    relativePath: state.open.relativePath,
    body: ui.body.value,
    frontMatter: frontMatterFromFields(readFields(), state.open.meta),
    dirty: state.dirty,
  };
}

function readFields() {
  return Object.fromEntries(Object.entries(ui.fields).map(([key, input]) => [key, input.value]));
}

// The body and the fields, to compare with what is on disk.
function editorContent() {
  return { body: ui.body.value, fields: readFields() };
}

// Compared on every key, so without copying a large body into another form first.
function sameContent(a, b) {
  return a.body === b.body && Object.keys(ui.fields).every((key) => a.fields[key] === b.fields[key]);
}

// Unsaved means: differs from what is on disk. Unsaved text is also kept as the
// article's recovery copy, which goes once the editor holds the file's text again
// (saved, or typed back). Text that another one replaces keeps its copy.
function updateDirty() {
  state.dirty = state.open !== null && state.saved !== null && !sameContent(editorContent(), state.saved);
  ui.dirty.textContent = state.dirty ? "Unsaved changes" : "Saved";
  if (state.dirty) {
    state.kept = state.open.relativePath;
    recovery.changed();
  } else if (state.kept !== null && state.kept === state.open?.relativePath) {
    forgetKept();
  }
}

function forgetKept() {
  if (state.kept === null) return;
  recovery.forget(state.kept);
  state.kept = null;
}

// The editor's unsaved state as a recovery copy, or null.
function unsavedState() {
  if (!state.dirty) return null;
  return { relativePath: state.open.relativePath, fields: readFields(), body: ui.body.value,
    readFrom: state.open.readFrom ?? null };
}

function markSaved(content = editorContent()) {
  state.saved = content;
  updateDirty();
}

export function hasUnsavedChanges() {
  return state.dirty;
}

const SAVE_CHOICES = [
  { value: "save", label: "Save", kind: "primary" },
  { value: "discard", label: "Discard", kind: "danger" },
  { value: "cancel", label: "Cancel" },
];

// Settles the editor's unsaved changes before `action` ("closing the window" ...)
// leaves or replaces them: true when there are none, or the user saved them or gave
// them up; false when the user cancels or the save fails (reported).
export async function settleUnsaved(action) {
  if (!state.dirty) return true;
  const choice = await ask(`${state.open.relativePath} has unsaved changes. Save them before ${action}?`,
    SAVE_CHOICES);
  if (choice === "discard") {
    forgetKept();
    return true;
  }
  if (choice !== "save") return false;
  return (await attempt(async () => { await save(); return true; }, null, "article-save")) === true;
}

// ---- workspace and lists ----

async function showWorkspace() {
  const workspace = await invoke("get_workspace");
  state.workspace = workspace?.path ?? null;
  ui.workspacePath.textContent = state.workspace ?? "No workspace chosen";
  if (state.workspace) {
    await refreshLists();
    await recovery.offerKept(KEPT_TEXT_EDITOR);
  } else {
    fill(ui.list);
    fill(ui.tree);
  }
}

export async function refreshLists() {
  if (!state.workspace) return;
  const [articles, tree] = await Promise.all([invoke("list_articles"), invoke("list_workspace_tree")]);
  state.articles = articles;
  state.tree = tree;
  renderList();
  renderTree();
}

function isOpen(relativePath) {
  return state.open?.relativePath === relativePath;
}

function renderList() {
  if (state.articles.length === 0) {
    fill(ui.list, el("li", { class: "muted", text: "No articles yet." }));
    return;
  }
  fill(ui.list, state.articles.map((meta) => el("li", {},
    el("button", {
      type: "button",
      class: "item",
      "aria-current": isOpen(meta.relativePath) ? "true" : null,
      dataset: { path: meta.relativePath },
      onclick: () => attempt(() => open(meta.relativePath), null, "article-open"),
    },
    el("span", { class: "title", text: meta.title || meta.fileName }),
    el("span", { class: "muted small", text: `${meta.relativePath} · ${shortTime(meta.updatedAt)}` })))));
}

function renderTree() {
  const rows = treeRows(state.tree, state.expanded);
  if (rows.length === 0) {
    fill(ui.tree, el("li", { class: "muted", text: "The workspace is empty." }));
    return;
  }
  fill(ui.tree, rows.map(({ node, depth }) => el("li", { style: `--depth: ${depth}` },
    el("button", {
      type: "button",
      class: node.isDirectory ? "item folder" : "item file",
      "aria-expanded": node.isDirectory ? String(state.expanded.has(node.relativePath)) : null,
      "aria-current": isOpen(node.relativePath) ? "true" : null,
      dataset: { path: node.relativePath },
      onclick: () => node.isDirectory ? toggleFolder(node.relativePath)
        : attempt(() => open(node.relativePath), null, "article-open"),
    }, el("img", { src: node.isDirectory ? "/icons/folder.svg" : "/icons/article.svg", alt: "" }), node.name))));
}

function toggleFolder(relativePath) {
  if (state.expanded.has(relativePath)) state.expanded.delete(relativePath);
  else state.expanded.add(relativePath);
  renderTree();
}

function showTab(folders) {
  ui.tabRecent.setAttribute("aria-selected", String(!folders));
  ui.tabFolders.setAttribute("aria-selected", String(folders));
  ui.list.hidden = folders;
  ui.tree.hidden = !folders;
}

// Switches the workspace with `change` (a command that gives the new workspace). The
// open article belongs to the old one: its unsaved changes are settled first, and the
// editor closes once the workspace is another, so that a later save cannot write it
// into the new folder.
async function switchWorkspace(change) {
  if (!(await settleUnsaved("switching the workspace"))) return;
  const workspace = await change();
  if (workspace?.path !== state.workspace) closeEditor();
  await showWorkspace();
}

export function pickWorkspace() {
  return switchWorkspace(() => invoke("select_workspace"));
}

async function useTypedWorkspace() {
  const path = ui.workspaceInput.value.trim();
  if (!path) return;
  await switchWorkspace(() => invoke("set_workspace", { path }));
  ui.workspaceInput.value = "";
}

// ---- the editor ----

// Opens an article in the editor; `settled`: the caller has settled the unsaved
// changes already.
async function open(relativePath, settled = false) {
  // A restore settles the editor's unsaved changes itself.
  if (!(await recovery.settleKept(relativePath, KEPT_TEXT_EDITOR))) return;
  if (!settled && !isOpen(relativePath) && !(await settleUnsaved("opening another article"))) return;
  await show(await invoke("read_article", { relativePath }));
}

// Puts an article as read ({meta, content}) into the editor.
async function show(article) {
  state.open = { relativePath: article.meta.relativePath, meta: article.meta };
  state.kept = null;
  const fields = fieldsFromMeta(article.meta);
  for (const [key, input] of Object.entries(ui.fields)) input.value = fields[key];
  ui.body.value = article.content;
  preview.refresh();
  ui.path.textContent = state.open.relativePath;
  ui.editor.hidden = false;
  ui.empty.hidden = true;
  ui.renameForm.hidden = true;
  ui.deleteConfirm.hidden = true;
  markSaved();
  if (!ui.versions.hidden) await showVersions();
  renderList();
  renderTree();
}

function closeEditor() {
  state.open = null;
  ui.editor.hidden = true;
  ui.empty.hidden = false;
  markSaved(null);
}

export async function save() {
  const article = openArticle();
  if (!article) return;
  const written = editorContent();
  await invoke("write_article", {
    relativePath: article.relativePath,
    content: article.body,
    frontMatter: article.frontMatter,
  });
  // What was typed while the write was on its way is still unsaved.
  markSaved(written);
  state.open.meta = (await invoke("read_article", { relativePath: article.relativePath })).meta;
  // Every save is also a version to come back to.
  await invoke("save_article_history", { relativePath: article.relativePath, content: article.body });
  inform(`Saved ${article.relativePath}`);
  await refreshLists();
  if (!ui.versions.hidden) await showVersions();
}

// The open article as HTML, as the preview shows it; the clipboard also gets its plain
// text, which the back end derives from the HTML.
async function copyHtml() {
  const article = openArticle();
  if (!article) return;
  await invoke("copy_html", { request: { html: renderMarkdown(article.body) } });
  inform(`Copied ${article.relativePath} as HTML.`);
}

export async function create() {
  if (!state.workspace) throw new Error("Workspace not selected");
  if (!(await settleUnsaved("making a new article"))) return;
  const folder = state.open ? folderOf(state.open.relativePath) : "";
  const relativePath = newArticlePath(state.articles.map((a) => a.relativePath), folder, "untitled");
  await invoke("create_article", { relativePath, content: "", frontMatter: { title: "Untitled" } });
  await refreshLists();
  await open(relativePath, true);
  ui.fields.title.select();
  ui.fields.title.focus();
}

async function rename() {
  const to = ui.renameInput.value.trim();
  if (!to || !state.open) return;
  const from = state.open.relativePath;
  const meta = await invoke("rename_article", { fromRelativePath: from, toRelativePath: to });
  state.open = { relativePath: meta.relativePath, meta };
  ui.path.textContent = meta.relativePath;
  // The unsaved text's copy follows the article to its new path.
  if (state.kept === from) {
    forgetKept();
    updateDirty();
  }
  ui.renameForm.hidden = true;
  await refreshLists();
}

async function remove() {
  if (!state.open) return;
  const { relativePath } = state.open;
  await invoke("delete_article", { relativePath });
  if (state.kept === relativePath) forgetKept();
  ui.deleteConfirm.hidden = true;
  closeEditor();
  inform(`Deleted ${relativePath}`);
  await refreshLists();
}

// ---- recovery copies ----

// The article as read, or null when its file is gone.
async function readIfThere(relativePath) {
  try {
    return await invoke("read_article", { relativePath });
  } catch (error) {
    if (String(error).startsWith("Article not found")) return null;
    throw error;
  }
}

// The editor as the offer of kept text sees it.
const KEPT_TEXT_EDITOR = {
  isOpen,
  async matchesDisk(copy) {
    const article = await readIfThere(copy.relativePath);
    return article !== null && sameAsArticle(copy, article.content, fieldsFromMeta(article.meta));
  },
  // The copy's article opened (or, when its file is gone, an editor for its path that
  // a save writes anew) with the kept fields and body as its unsaved text. The body
  // is set whole: an edit of a large article line by line would take minutes.
  async restore(copy) {
    if (!(await settleUnsaved("restoring the kept text"))) return false;
    const article = await readIfThere(copy.relativePath);
    await show(article ?? { meta: { relativePath: copy.relativePath }, content: "" });
    state.open.readFrom = copy.readFrom;
    for (const [key, input] of Object.entries(ui.fields)) {
      if (typeof copy.fields[key] === "string") input.value = copy.fields[key];
    }
    ui.body.value = copy.body;
    updateDirty();
    previewAfterTyping();
    inform(`The kept text of ${copy.relativePath} is in the editor; save to keep it.`);
    return true;
  },
};

// ---- saved versions ----

async function showVersions() {
  const records = await invoke("list_article_history", { relativePath: state.open.relativePath });
  ui.versionPreview.textContent = "";
  if (records.length === 0) {
    fill(ui.versionList, el("li", { class: "muted", text: "No saved versions yet: each save keeps one." }));
    return;
  }
  fill(ui.versionList, records.map((record) => el("li", { class: "version" },
    el("button", {
      type: "button",
      class: "item",
      onclick: () => { ui.versionPreview.textContent = record.content; },
    }, secondsTime(record.created_at)),
    el("button", {
      type: "button",
      class: "small",
      "aria-label": `Restore the version of ${secondsTime(record.created_at)}`,
      onclick: (event) => attempt(() => restore(record.id, record.created_at), event.currentTarget, "article-restore"),
    }, "Restore"))));
}

async function restore(id, createdAt) {
  if (!(await settleUnsaved("restoring this version"))) return;
  const record = await invoke("restore_article_history", { id });
  // As one edit, so that Ctrl+Z brings back the text it replaced.
  replaceBodyText(0, ui.body.value.length, record.content);
  inform(`The version of ${secondsTime(createdAt)} is in the editor; save to keep it.`);
}

// ---- the preview while typing ----

// The preview renders the whole article, which in a large one holds the keys behind it
// for a while: there it follows the typing once the keys pause, and the recovery copy
// goes out first, so that the text typed before a long render is kept whatever becomes
// of the page meanwhile.
const LARGE_BODY = 200_000;
const TYPING_PAUSE_MS = 400;
let previewDue = null;

function previewAfterTyping() {
  clearTimeout(previewDue);
  if (ui.body.textLength < LARGE_BODY) {
    preview.refresh();
    return;
  }
  previewDue = setTimeout(() => {
    if (ui.editor.dataset.mode === "edit") return;
    recovery.keepNow();
    preview.refresh();
  }, TYPING_PAUSE_MS);
}

// ---- menu edits ----

// Replaces [start, end) of the body with `text` as one edit on the body's own undo
// stack.
function replaceBodyText(start, end, text) {
  ui.body.focus();
  ui.body.setSelectionRange(start, end);
  if (!document.execCommand("insertText", false, text)) ui.body.setRangeText(text, start, end);
  updateDirty();
  previewAfterTyping();
}

export function isBody(element) {
  return element === ui.body;
}

// Applies a formatting or insert command of the menu to the editor; false when the
// id is no edit or no article is open.
export function applyEdit(id) {
  if (!state.open) return false;
  const text = ui.body.value;
  const edit = editFor(id, text, ui.body.selectionStart, ui.body.selectionEnd);
  if (!edit) return false;
  replaceBodyText(edit.start, edit.end, edit.insert);
  ui.body.setSelectionRange(...edit.select);
  return true;
}

export function init() {
  byId("workspace-pick").addEventListener("click", (e) => attempt(pickWorkspace, e.currentTarget, "workspace"));
  byId("workspace-form").addEventListener("submit", (e) => {
    e.preventDefault();
    attempt(useTypedWorkspace, e.submitter, "workspace");
  });
  ui.tabRecent.addEventListener("click", () => showTab(false));
  ui.tabFolders.addEventListener("click", () => showTab(true));
  byId("article-new").addEventListener("click", (e) => attempt(create, e.currentTarget));
  byId("article-save").addEventListener("click", (e) => attempt(save, e.currentTarget));
  byId("article-copy-html").addEventListener("click", (e) => attempt(copyHtml, e.currentTarget));
  byId("article-rename").addEventListener("click", () => {
    ui.deleteConfirm.hidden = true;
    ui.renameForm.hidden = false;
    ui.renameInput.value = state.open.relativePath;
    ui.renameInput.focus();
  });
  byId("rename-cancel").addEventListener("click", () => { ui.renameForm.hidden = true; });
  ui.renameForm.addEventListener("submit", (e) => {
    e.preventDefault();
    attempt(rename, e.submitter, "rename-form");
  });
  byId("article-delete").addEventListener("click", () => {
    ui.renameForm.hidden = true;
    ui.deleteConfirm.hidden = false;
    byId("delete-no").focus();
  });
  byId("delete-no").addEventListener("click", () => { ui.deleteConfirm.hidden = true; });
  byId("delete-yes").addEventListener("click", (e) => attempt(remove, e.currentTarget));
  byId("article-versions").addEventListener("click", (e) => {
    ui.versions.hidden = !ui.versions.hidden;
    if (!ui.versions.hidden) attempt(showVersions, e.currentTarget);
  });
  recovery.init(unsavedState);
  for (const input of [ui.body, ...Object.values(ui.fields)]) input.addEventListener("input", updateDirty);
  preview.init();
  // The editor decides when the preview follows the typing (above), in place of the
  // preview's own render on every key.
  ui.body.removeEventListener("input", preview.refresh);
  ui.body.addEventListener("input", previewAfterTyping);
  return attempt(showWorkspace, null, "workspace");
}
