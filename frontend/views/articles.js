// The Articles screen: the workspace, its articles (newest first) and folder tree, and
// the editor with the front-matter fields, save, create, rename, delete and the saved
// versions. The editor knows what the file held when it read it, and follows changes
// other programs make to it (lib/disk.js).
import { invoke } from "../ipc.js";
import { byId, el, fill } from "../dom.js";
import { ask, attempt, inform, questionOpen, report } from "../ui.js";
import {
  fieldsFromMeta, folderOf, frontMatterFromFields, newArticlePath, treePaths, treeRows, unopenableFiles,
} from "../lib/articles.js";
import { diskAction, fieldsAfterSave } from "../lib/disk.js";
import { errorText } from "../lib/errors.js";
import { editFor } from "../lib/markdown_edit.js";
import { renderMarkdown } from "../lib/render.js";
import { sameAsArticle } from "../lib/recovery.js";
import { secondsTime, shortTime } from "../lib/time.js";
import { askAboutChange } from "./disk_question.js";
import { createBodyEditor } from "./editor.js";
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

// The article's Markdown, in the editor that takes the place of its <textarea>.
const body = createBodyEditor(byId("article-body"));

const state = {
  workspace: null,
  articles: [],
  tree: [],
  expanded: new Set(),
  unopenable: new Map(), // relative path -> why the file cannot be opened
  // {relativePath, meta, readFrom}; readFrom: the state of the file as the editor read
  // or wrote it ({modified, size, sha256}), null when there is none on disk.
  open: null,
  saved: null, // the editor's content as it is on disk ({body, fields}, the body as
  // body.snapshot() gives it); null: no file
  dirty: false,
  kept: null, // the relative path whose recovery copy this editor keeps
};

// The open article as the editor holds it now, or null; `readFrom` as in `state.open`.
export function openArticle() {
  if (!state.open) return null;
  return {
    relativePath: state.open.relativePath,
    readFrom: state.open.readFrom,
    body: body.text(),
    frontMatter: frontMatterFromFields(readFields(), state.open.meta),
    dirty: state.dirty,
  };
}

function readFields() {
  return Object.fromEntries(Object.entries(ui.fields).map(([key, input]) => [key, input.value]));
}

// The body and the fields, to compare with what is on disk. The body is the editor's
// snapshot, which costs nothing to take and little to compare at any length: this runs
// on every key.
function editorContent() {
  return { body: body.snapshot(), fields: readFields() };
}

function sameContent(a, b) {
  return a.body.eq(b.body) && Object.keys(ui.fields).every((key) => a.fields[key] === b.fields[key]);
}

// Unsaved means: differs from what is on disk. Unsaved text is also kept as the
// article's recovery copy, which goes once the editor holds the file's text again
// (saved, or typed back). Text that another one replaces keeps its copy.
function updateDirty() {
  state.dirty = state.open !== null && (state.saved === null || !sameContent(editorContent(), state.saved));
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
  return { relativePath: state.open.relativePath, fields: readFields(), body: body.text(),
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
  return (await attempt(save, null, "article-save")) === true;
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
  const lists = Promise.all([invoke("list_articles"), invoke("list_workspace_tree")]);
  const [articles, tree] = await lists.catch((error) => {
    throw new Error(`The workspace folder ${state.workspace} cannot be read (${errorText(error)}). ` +
      "Choose another folder.");
  });
  state.articles = articles;
  state.tree = tree;
  state.unopenable = unopenableFiles(tree);
  renderList();
  renderTree();
}

function isOpen(relativePath) {
  return state.open?.relativePath === relativePath;
}

// What a click on an entry of the lists does: opens the file, or says why it cannot.
function openEntry(relativePath, name) {
  const reason = state.unopenable.get(relativePath);
  if (reason) report(`${name} cannot be opened: ${reason}.`, "article-open");
  else attempt(() => open(relativePath), null, "article-open");
}

// An entry's label, with why the file cannot be opened when it cannot.
function entryLabel(relativePath, ...label) {
  const reason = state.unopenable.get(relativePath);
  return reason ? [...label, el("span", { class: "muted small", text: `Cannot be opened: ${reason}` })] : label;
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
      "aria-disabled": state.unopenable.has(meta.relativePath) ? "true" : null,
      dataset: { path: meta.relativePath },
      onclick: () => openEntry(meta.relativePath, meta.fileName),
    }, ...entryLabel(meta.relativePath,
      el("span", { class: "title", text: meta.title || meta.fileName }),
      el("span", { class: "muted small", text: `${meta.relativePath} · ${shortTime(meta.updatedAt)}` }))))));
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
      "aria-disabled": state.unopenable.has(node.relativePath) ? "true" : null,
      dataset: { path: node.relativePath },
      onclick: () => node.isDirectory ? toggleFolder(node.relativePath) : openEntry(node.relativePath, node.name),
    }, ...entryLabel(node.relativePath,
      el("img", { src: node.isDirectory ? "/icons/folder.svg" : "/icons/article.svg", alt: "" }), node.name)))));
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
// into the new folder. `change` gives undefined when the user gave up choosing: nothing
// changes then.
async function switchWorkspace(change) {
  if (!(await settleUnsaved("switching the workspace"))) return;
  const workspace = await change();
  if (workspace === undefined) return;
  if (workspace?.path !== state.workspace) closeEditor();
  await showWorkspace();
}

// The folder dialog's cancel is the user's answer, not a failure.
const DIALOG_CANCELLED = "Dialog cancelled";

export function pickWorkspace() {
  return switchWorkspace(() => invoke("select_workspace").catch((error) => {
    if (errorText(error) === DIALOG_CANCELLED) return undefined;
    throw error;
  }));
}

async function useTypedWorkspace() {
  const path = ui.workspaceInput.value.trim();
  if (!path) return;
  await switchWorkspace(() => invoke("set_workspace", { path }));
  ui.workspaceInput.value = "";
}

// ---- the editor ----

// Opens an article in the editor. The open article's own entry leaves its text, saved
// or not, as it is.
async function open(relativePath) {
  if (isOpen(relativePath)) return;
  // A restore settles the editor's unsaved changes itself.
  if (!(await recovery.settleKept(relativePath, KEPT_TEXT_EDITOR))) return;
  if (!(await settleUnsaved("opening another article"))) return;
  const opened = await invoke("open_article", { relativePath });
  // Taking in a long article held the page; what waited meanwhile (a close request, a
  // click) is taken before the editor lays the article out, which holds it again.
  await new Promise((resolve) => setTimeout(resolve));
  await show(opened);
}

// Shows an article as the back end read or wrote it ({article, readFrom}) in the
// editor; `undoable`: the body is replaced as one edit, which Ctrl+Z takes back.
async function show({ article, readFrom }, undoable = false) {
  state.open = { relativePath: article.meta.relativePath, meta: article.meta, readFrom };
  state.kept = null;
  const fields = fieldsFromMeta(article.meta);
  for (const [key, input] of Object.entries(ui.fields)) input.value = fields[key];
  if (undoable) replaceBodyText(0, body.snapshot().length, article.content);
  else {
    body.setText(article.content);
    preview.refresh();
  }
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

// Saves the open article over the file as it was read (`expected`, by default what the
// editor read). When another program changed the file meanwhile, the user is asked
// first. True when nothing is left unsaved (saved, or the file's text taken instead).
export async function save(expected = state.open?.readFrom) {
  const article = openArticle();
  if (!article) return true;
  const sent = editorContent();
  let readFrom = expected;
  for (;;) {
    const outcome = await invoke("save_article", {
      relativePath: article.relativePath,
      content: article.body,
      frontMatter: article.frontMatter,
      readFrom,
    });
    if (outcome.saved) {
      await showSaved(article, sent, outcome);
      return true;
    }
    // A file removed meanwhile is written again: no one's text is lost by that.
    const choice = outcome.onDisk === null ? "keep" : await askAboutChange(article.relativePath);
    if (choice === "take") {
      await takeFromDisk();
      return true;
    }
    if (choice !== "keep") {
      inform("Not saved: the file keeps the other program's change, the editor your text.");
      return false;
    }
    readFrom = outcome.onDisk;
  }
}

// After a save the fields show what the file holds (a field typed into meanwhile keeps
// its text), the save is kept as a version too, and the lists follow.
async function showSaved(article, sent, { article: saved, readFrom }) {
  const { body, fields: sentFields } = sent;
  const held = fieldsFromMeta(saved.meta);
  if (isOpen(article.relativePath)) {
    state.open.meta = saved.meta;
    state.open.readFrom = readFrom;
    const shown = fieldsAfterSave(sentFields, readFields(), held);
    for (const [key, input] of Object.entries(ui.fields)) if (input.value !== shown[key]) input.value = shown[key];
    // What was typed while the write was on its way is still unsaved.
    markSaved({ body, fields: held });
  }
  // Every save is also a version to come back to.
  await invoke("save_article_history", { relativePath: article.relativePath, content: article.body });
  // A blank title is no title taken away: the file keeps one (its heading's, or the one
  // it had).
  inform(sentFields.title.trim() || !saved.meta.title ? `Saved ${article.relativePath}`
    : `Saved ${article.relativePath}. An article keeps a title: it is "${saved.meta.title}".`);
  await refreshLists();
  if (!ui.versions.hidden) await showVersions();
}

// Replaces the editor's text with the file as it is on disk now; Ctrl+Z in the body
// brings the editor's text back.
async function takeFromDisk() {
  await show(await invoke("open_article", { relativePath: state.open.relativePath }), true);
}

let following = false;

// Compares the open article with its file (when the window gets the focus again, and
// after a pull) and follows what another program did to it: see `diskAction`.
export async function followDisk() {
  if (!state.open || following || questionOpen()) return;
  following = true;
  try {
    const { relativePath } = state.open;
    const onDisk = await invoke("article_file_state", { relativePath });
    if (!isOpen(relativePath)) return;
    const action = diskAction(state.open.readFrom, onDisk, state.dirty);
    if (action === "adopt") {
      state.open.readFrom = onDisk;
    } else if (action === "take") {
      const tracked = await invoke("open_article", { relativePath });
      // Typed into since: asked about like any other unsaved change.
      if (isOpen(relativePath) && !state.dirty) await show(tracked);
      else if (isOpen(relativePath)) await settleChange(relativePath, onDisk);
    } else if (action === "ask") {
      await settleChange(relativePath, onDisk);
    } else if (action === "removed") {
      state.open.readFrom = null;
      markSaved(null);
      report(`${relativePath} was removed from disk by another program: the editor holds its text, unsaved. ` +
        "Save writes it again.", "article-save");
    }
  } finally {
    following = false;
  }
}

// Asks about a change on disk over unsaved changes, and does what the user chose.
async function settleChange(relativePath, onDisk) {
  const choice = await askAboutChange(relativePath);
  if (!isOpen(relativePath)) return;
  if (choice === "take") await takeFromDisk();
  else if (choice === "keep") await attempt(() => save(onDisk), null, "article-save");
}

// The open article as HTML, as the preview shows it; the clipboard also gets its plain
// text, which the back end derives from the HTML.
async function copyHtml() {
  const article = openArticle();
  if (!article) return;
  await invoke("copy_html", { request: { html: renderMarkdown(article.body) } });
  inform(`Copied ${article.relativePath} as HTML.`);
}

// How many names New tries before it gives up.
const NEW_NAME_TRIES = 1000;

export async function create() {
  if (!state.workspace) throw new Error("Workspace not selected");
  if (!(await settleUnsaved("making a new article"))) return;
  const folder = state.open ? folderOf(state.open.relativePath) : "";
  // The names the lists know; the back end creates only where nothing is on disk, and a
  // name another program took meanwhile is passed over for the next one.
  const taken = [...state.articles.map((a) => a.relativePath), ...treePaths(state.tree)];
  for (let tries = 0; tries < NEW_NAME_TRIES; tries += 1) {
    const relativePath = newArticlePath(taken, folder, "untitled");
    const created = await invoke("create_new_article",
      { relativePath, content: "", frontMatter: { title: "Untitled" } });
    if (created) {
      await show(created);
      await refreshLists();
      ui.fields.title.select();
      ui.fields.title.focus();
      return;
    }
    taken.push(relativePath);
  }
  throw new Error(`No new article made: the first ${NEW_NAME_TRIES} names for it are taken.`);
}

async function rename() {
  const to = ui.renameInput.value.trim();
  if (!to || !state.open) return;
  const from = state.open.relativePath;
  const meta = await invoke("rename_article", { fromRelativePath: from, toRelativePath: to });
  // The same file under another name: what the editor read stays what it read.
  state.open = { ...state.open, relativePath: meta.relativePath, meta };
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

// The article as read with what it was read from ({article, readFrom}), or null when
// its file is gone.
async function openIfThere(relativePath) {
  try {
    return await invoke("open_article", { relativePath });
  } catch (error) {
    if (errorText(error).startsWith("Article not found")) return null;
    throw error;
  }
}

// The editor as the offer of kept text sees it.
const KEPT_TEXT_EDITOR = {
  isOpen,
  async matchesDisk(copy) {
    const tracked = await openIfThere(copy.relativePath);
    return tracked !== null && sameAsArticle(copy, tracked.article.content, fieldsFromMeta(tracked.article.meta));
  },
  // The copy's article opened (or, when its file is gone, an editor for its path that
  // a save writes anew) with the kept fields and body as its unsaved text, and what the
  // kept text was read from, so that a save still sees what changed on disk since. The
  // body comes in as one edit: Ctrl+Z gives back the file's text.
  async restore(copy) {
    if (!(await settleUnsaved("restoring the kept text"))) return false;
    const tracked = await openIfThere(copy.relativePath);
    await show(tracked ?? { article: { meta: { relativePath: copy.relativePath }, content: "" }, readFrom: null });
    state.open.readFrom = copy.readFrom;
    for (const [key, input] of Object.entries(ui.fields)) {
      if (typeof copy.fields[key] === "string") input.value = copy.fields[key];
    }
    replaceBodyText(0, body.snapshot().length, copy.body);
    updateDirty();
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
  replaceBodyText(0, body.snapshot().length, record.content);
  inform(`The version of ${secondsTime(createdAt)} is in the editor; save to keep it.`);
}

// ---- menu edits ----

// Replaces [start, end) of the body with `text` as one edit on the body's undo history
// (the editor reports it as a change: the dirty mark and the preview follow); `select`:
// the selection afterwards.
function replaceBodyText(start, end, text, select = null) {
  body.focus();
  body.replace(start, end, text, select);
}

export function isBody(element) {
  return body.contains(element);
}

// Edit › Undo and Redo for the body; false when no article is open.
export function undo() {
  return state.open !== null && body.undo();
}

export function redo() {
  return state.open !== null && body.redo();
}

// Applies a formatting or insert command of the menu to the editor; false when the
// id is no edit or no article is open.
export function applyEdit(id) {
  if (!state.open) return false;
  const edit = editFor(id, body.text(), ...body.selection());
  if (!edit) return false;
  replaceBodyText(edit.start, edit.end, edit.insert, edit.select);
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
  body.onChange(updateDirty);
  for (const input of Object.values(ui.fields)) input.addEventListener("input", updateDirty);
  // Back from another program, which may have changed the open file.
  const follow = () => attempt(followDisk, null, "article-disk");
  window.addEventListener("focus", follow);
  document.addEventListener("visibilitychange", () => { if (!document.hidden) follow(); });
  preview.init(body);
  return attempt(showWorkspace, null, "workspace");
}
