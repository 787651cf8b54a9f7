// The Articles screen: the workspace, its articles (newest first) and folder tree, and
// the editor with the front-matter fields, save, create, rename, delete and the saved
// versions. The editor knows what the file held when it read it, and follows changes
// other programs make to it (lib/disk.js).
import { invoke } from "../ipc.js";
import { byId } from "../dom.js";
import { ask, attempt, inform, questionOpen, report } from "../ui.js";
import {
  MAX_ARTICLE_BYTES, fieldsFromMeta, folderOf, frontMatterFromFields, newArticlePath, treePaths,
} from "../lib/articles.js";
import {
  diskAction, fieldsAfterSave, goneFromPlaceText, isWorkspaceGone, notSavedText, workspaceGoneText,
} from "../lib/disk.js";
import { errorText } from "../lib/errors.js";
import { onLanguageChange, t } from "../lib/i18n.js";
import { editFor } from "../lib/markdown_edit.js";
import { sameAsArticle } from "../lib/recovery.js";
import { utf8Length } from "../lib/text_change.js";
import { askAboutChange } from "./disk_question.js";
import * as files from "./article_files.js";
import * as lists from "./article_lists.js";
import { articleHtml } from "./article_look.js";
import { createBodyEditor } from "./editor.js";
import * as preview from "./preview.js";
import * as recovery from "./recovery.js";
import * as versions from "./versions.js";
import * as count from "./word_count.js";

const ui = {
  workspacePath: byId("workspace-path"),
  workspaceInput: byId("workspace-input"),
  editor: byId("editor"),
  empty: byId("editor-empty"),
  path: byId("editor-path"),
  dirty: byId("editor-dirty"),
  renameForm: byId("rename-form"),
  renameInput: byId("rename-input"),
  deleteConfirm: byId("delete-confirm"),
  deleteText: byId("delete-text"),
  fields: {
    title: byId("fm-title"),
    tags: byId("fm-tags"),
    category: byId("fm-category"),
    summary: byId("fm-summary"),
    cover: byId("fm-cover"),
  },
};

// The article's Markdown, in the editor that takes the place of its <textarea>. It
// holds no more than a recovery copy keeps.
const body = createBodyEditor(byId("article-body"), {
  maxBytes: MAX_ARTICLE_BYTES,
  refused: () => report(t("editor.tooLarge"), "article-size"),
});

const state = {
  workspace: null,
  articles: [], // as the lists show them
  tree: [],
  // {workspace, relativePath, meta, readFrom}: the workspace the article belongs to;
  // readFrom: the state of the file as the editor read or wrote it ({modified, size,
  // sha256}), null when there is none on disk.
  open: null,
  saved: null, // the editor's content as it is on disk ({body, fields}, the body as
  // body.snapshot() gives it); null: no file
  // What a recovery copy builds on while the editor holds `saved`: {file: readFrom}
  // when the body is the file's as the back end reads it, else null.
  fileBase: null,
  dirty: false,
  kept: false, // the open article's unsaved text has a recovery copy
  showing: false, // the editor is taking in an article as it is on disk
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
// article's recovery copy (`changes`: the body's, as the editor gives them), which goes
// once the editor holds the file's text again (saved, or typed back). Text that another
// one replaces keeps its copy.
function updateDirty(changes) {
  if (state.showing) return;
  state.dirty = state.open !== null && (state.saved === null || !sameContent(editorContent(), state.saved));
  showDirty();
  if (state.dirty) {
    state.kept = true;
    recovery.changed(changes);
  } else {
    forgetKept();
    recovery.rebase(state.fileBase);
  }
}

function showDirty() {
  ui.dirty.textContent = t(state.dirty ? "editor.unsaved" : "editor.saved");
}

function forgetKept() {
  if (!state.kept) return;
  recovery.forget(state.open.workspace, state.open.relativePath);
  state.kept = false;
}

// The editor's unsaved state as a recovery copy, or null.
function unsavedState() {
  if (!state.dirty) return null;
  const { workspace, relativePath, readFrom } = state.open;
  return { meta: { workspace, relativePath, fields: readFields(), readFrom: readFrom ?? null }, text: () => body.text() };
}

function markSaved(content = editorContent()) {
  state.saved = content;
  updateDirty();
}

export function hasUnsavedChanges() {
  return state.dirty;
}

const SAVE_CHOICES = [
  { value: "save", label: () => t("common.save"), kind: "primary" },
  { value: "discard", label: () => t("common.discard"), kind: "danger" },
  { value: "cancel", label: () => t("common.cancel") },
];

const KEEP_CHOICES = [
  { value: "keep", label: () => t("unsaved.keepForLater"), kind: "primary" },
  ...SAVE_CHOICES.slice(1),
];

// Whether the folder of the open article's workspace is gone (moved or removed).
async function workspaceIsGone() {
  if (!state.open) return false;
  try {
    await invoke("article_file_state", { relativePath: state.open.relativePath });
    return false;
  } catch (error) {
    return isWorkspaceGone(errorText(error));
  }
}

// Settles the editor's unsaved changes before the action that `actionKey` names
// ("unsaved.closingWindow" ...) leaves or replaces them: true when there are none, or the user saved them, gave them
// up or, when their workspace folder is gone and they cannot be saved, kept them in
// their recovery copy for later; false when the user cancels or the save fails
// (reported).
export async function settleUnsaved(actionKey) {
  if (!state.dirty) return true;
  const { relativePath, workspace } = state.open;
  const gone = await workspaceIsGone();
  const question = gone
    ? () => t("unsaved.keepBefore", { why: workspaceGoneText(workspace, relativePath), action: t(actionKey) })
    : () => t("unsaved.saveBefore", { path: relativePath, action: t(actionKey) });
  const choice = await ask(question, gone ? KEEP_CHOICES : SAVE_CHOICES);
  if (choice === "discard") {
    forgetKept();
    return true;
  }
  if (choice === "keep") {
    await recovery.keepNow();
    return true;
  }
  if (choice !== "save") return false;
  return (await attempt(save, null, "article-save")) === true;
}

// ---- workspace and lists ----

// Shows the workspace and offers the text kept for it (and for workspaces whose folder
// is gone) back, beside the page: the offer waits for its answer on its own.
async function showWorkspace() {
  const workspace = await invoke("get_workspace");
  state.workspace = workspace?.path ?? null;
  showWorkspacePath();
  if (state.workspace) {
    // Also when the folder cannot be read: the kept texts of gone folders are offered.
    attempt(() => recovery.offerKept(KEPT_TEXT_EDITOR), null, "recovery");
    await refreshLists();
  } else {
    lists.clear();
  }
}

function showWorkspacePath() {
  ui.workspacePath.textContent = state.workspace ?? t("workspace.none");
}

export async function refreshLists() {
  if (!state.workspace) return;
  const listed = Promise.all([invoke("list_articles"), invoke("list_workspace_tree")]);
  const [articles, tree] = await listed.catch((error) => {
    throw new Error(t("workspace.unreadable", { folder: state.workspace, reason: errorText(error) }));
  });
  state.articles = articles;
  state.tree = tree;
  lists.show(articles, tree);
}

function isOpen(relativePath) {
  return state.open?.relativePath === relativePath;
}

// Switches the workspace with `change` (a command that gives the new workspace). The
// open article belongs to the old one: its unsaved changes are settled first (when the
// old folder is gone they cannot be saved there: their copy is kept, and offered in the
// new workspace), and the editor closes once the workspace is another, so that a later
// save cannot write it into the new folder. `change` gives undefined when the user gave
// up choosing: nothing changes then.
export async function switchWorkspace(change) {
  if (state.dirty && (await workspaceIsGone())) await recovery.keepNow();
  else if (!(await settleUnsaved("unsaved.switchingWorkspace"))) return;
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
  if (!(await settleUnsaved("unsaved.openingAnother"))) return;
  const opened = await invoke("open_article", { relativePath });
  // Taking in a long article held the page; what waited meanwhile (a close request, a
  // click) is taken before the editor lays the article out, which holds it again.
  await new Promise((resolve) => setTimeout(resolve));
  await show(opened);
}

function showFields(fields) {
  for (const [key, input] of Object.entries(ui.fields)) if (input.value !== fields[key]) input.value = fields[key];
}

// Shows an article as the back end read or wrote it ({article, readFrom}) in the
// editor. `how`: "open" (another article, from its top), "take" (the open article's
// file taken in: only what changed is replaced, and the caret, the selection and the
// view stay) or "replace" (the same, as one edit that Ctrl+Z takes back whole, the
// fields with the body).
async function show({ article, readFrom }, how = "open") {
  // A text larger than a recovery copy holds would not be kept safe while typed into.
  // Not taken in, the open article stays as the editor holds it, still compared with
  // the file it read: a save asks before it writes over what is there now.
  if (utf8Length(article.content) > MAX_ARTICLE_BYTES) {
    const path = article.meta.relativePath;
    throw new Error(t(how === "open" ? "editor.tooLargeToOpen" : "editor.tooLargeToTake", { path }));
  }
  const fields = fieldsFromMeta(article.meta);
  // What the editor takes in is what is on disk: markSaved below says so once it is in.
  state.showing = true;
  if (how === "open") state.kept = false;
  state.open = { workspace: state.workspace, relativePath: article.meta.relativePath, meta: article.meta, readFrom };
  state.fileBase = readFrom ? { file: readFrom } : null;
  if (how === "replace") {
    body.takeIn(article.content, { undoable: true, fields: { before: readFields(), after: fields } });
  } else {
    showFields(fields);
    if (how === "take") body.takeIn(article.content);
    else {
      body.setText(article.content);
      preview.refresh();
      count.refresh();
    }
  }
  state.showing = false;
  ui.path.textContent = state.open.relativePath;
  ui.editor.hidden = false;
  ui.empty.hidden = true;
  ui.renameForm.hidden = true;
  ui.deleteConfirm.hidden = true;
  markSaved();
  await versions.refresh();
  lists.show();
}

// Closes the editor; a recovery copy it kept stays.
function closeEditor() {
  state.open = null;
  state.kept = false;
  ui.editor.hidden = true;
  ui.empty.hidden = false;
  markSaved(null);
}

// Saves the open article over the file as it was read (`expected`, by default what the
// editor read). When another program changed the file meanwhile, the user is asked
// first; when it moved or removed the file, the user is told, and the next save writes
// it again. True when nothing is left unsaved (saved, or the file's text taken instead).
export async function save(expected = state.open?.readFrom) {
  const article = openArticle();
  if (!article) return true;
  const { workspace } = state.open;
  const sent = editorContent();
  let readFrom = expected;
  for (;;) {
    const outcome = await invoke("save_article", {
      relativePath: article.relativePath,
      content: article.body,
      frontMatter: article.frontMatter,
      readFrom,
    }).catch((error) => {
      throw new Error(notSavedText(workspace, article.relativePath, errorText(error)));
    });
    if (outcome.saved) {
      await showSaved(article, sent, outcome);
      return true;
    }
    if (outcome.onDisk === null) {
      // The file the editor read is no longer in its place: said, not written unasked.
      if (isOpen(article.relativePath)) noFileOnDisk();
      throw new Error(goneFromPlaceText(article.relativePath));
    }
    const choice = await askAboutChange(article.relativePath);
    if (choice === "take") return takeFromDisk();
    if (choice !== "keep") {
      inform(t("disk.leftBoth"));
      return false;
    }
    readFrom = outcome.onDisk;
  }
}

// The open article's file is gone from its place: the editor's text is all there is,
// unsaved, and the next save writes it again under its name.
function noFileOnDisk() {
  state.open.readFrom = null;
  state.fileBase = null;
  markSaved(null);
}

// After a save the fields show what the file holds (a field typed into meanwhile keeps
// its text), the save is kept as a version too, and the lists follow. The file is
// written by then: what fails after it is said, and is no failed save.
async function showSaved(article, sent, { article: saved, readFrom }) {
  const { body: sentBody, fields: sentFields } = sent;
  const held = fieldsFromMeta(saved.meta);
  if (isOpen(article.relativePath)) {
    state.open.meta = saved.meta;
    state.open.readFrom = readFrom;
    // The copy builds on the file from now on when the file holds the text sent.
    state.fileBase = saved.content === article.body ? { file: readFrom } : null;
    const shown = fieldsAfterSave(sentFields, readFields(), held);
    for (const [key, input] of Object.entries(ui.fields)) if (input.value !== shown[key]) input.value = shown[key];
    // What was typed while the write was on its way is still unsaved.
    markSaved({ body: sentBody, fields: held });
  }
  // A blank title is no title taken away: the file keeps one (its heading's, or the one
  // it had).
  inform(t(sentFields.title.trim() || !saved.meta.title ? "editor.savedPath" : "editor.savedWithTitle",
    { path: article.relativePath, title: saved.meta.title }));
  // Every save is also a version to come back to.
  await attempt(() => invoke("save_article_history", { relativePath: article.relativePath, content: article.body })
    .catch((error) => {
      throw new Error(t("editor.versionNotKept", { path: article.relativePath, error: errorText(error) }));
    }), null, "article-version");
  await attempt(refreshLists, null, "workspace");
  await attempt(versions.refresh, null, "versions");
}

// Replaces the editor's text with the file as it is on disk now, after keeping the
// editor's text as a version; Ctrl+Z in the body brings the editor's text and fields
// back. Whether it was taken.
async function takeFromDisk() {
  const { relativePath } = state.open;
  if (state.dirty && !(await versions.keepUnsaved(versions.BEFORE_TAKING))) return false;
  const tracked = await invoke("open_article", { relativePath });
  if (!isOpen(relativePath)) return false;
  await show(tracked, "replace");
  return true;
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
      if (isOpen(relativePath) && !state.dirty) await show(tracked, "take");
      else if (isOpen(relativePath)) await settleChange(relativePath, onDisk);
    } else if (action === "ask") {
      await settleChange(relativePath, onDisk);
    } else if (action === "removed") {
      noFileOnDisk();
      report(goneFromPlaceText(relativePath), "article-save");
    }
  } finally {
    following = false;
  }
}

// Asks about a change on disk over unsaved changes, beside the text (the writer did not
// ask: the keys go on into the editor meanwhile), and does what the user chose.
async function settleChange(relativePath, onDisk) {
  const choice = await askAboutChange(relativePath, { unasked: true });
  if (!isOpen(relativePath)) return;
  if (choice === "take") await takeFromDisk();
  else if (choice === "keep") await attempt(() => save(onDisk), null, "article-save");
}

// The open article as HTML, as the preview shows it; the clipboard also gets its plain
// text, which the back end derives from the HTML.
async function copyHtml() {
  const article = openArticle();
  if (!article) return;
  await invoke("copy_html", { request: { html: articleHtml(article.body) } });
  inform(t("editor.copiedHtml", { path: article.relativePath }));
}

// How many names New tries before it gives up.
const NEW_NAME_TRIES = 1000;

export async function create() {
  if (!state.workspace) throw new Error(t("workspace.notSelected"));
  if (!(await settleUnsaved("unsaved.makingNew"))) return;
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
  throw new Error(t("editor.noNewName", { tries: NEW_NAME_TRIES }));
}

async function rename() {
  const to = ui.renameInput.value.trim();
  if (!to || !state.open) return;
  const from = state.open.relativePath;
  // The copy on its way is kept under the old name before the back end moves it.
  await recovery.idle();
  const meta = await invoke("rename_article", { fromRelativePath: from, toRelativePath: to });
  // The same file under another name: what the editor read stays what it read, and
  // the unsaved text's recovery copy moved with it.
  state.open = { ...state.open, relativePath: meta.relativePath, meta };
  ui.path.textContent = meta.relativePath;
  ui.renameForm.hidden = true;
  await refreshLists();
}

async function remove() {
  if (!state.open) return;
  const { relativePath } = state.open;
  await invoke("delete_article", { relativePath });
  forgetKept();
  ui.deleteConfirm.hidden = true;
  closeEditor();
  inform(t("editor.deleted", { path: relativePath }));
  await refreshLists();
}

// ---- recovery copies ----

// The article as read with what it was read from ({article, readFrom}), or null when
// its file, or the workspace folder itself, is gone.
async function openIfThere(relativePath) {
  try {
    return await invoke("open_article", { relativePath });
  } catch (error) {
    const text = errorText(error);
    if (text.startsWith("Article not found") || isWorkspaceGone(text)) return null;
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
    if (!(await settleUnsaved("unsaved.restoringKept"))) return false;
    const tracked = await openIfThere(copy.relativePath);
    await show(tracked ?? { article: { meta: { relativePath: copy.relativePath }, content: "" }, readFrom: null });
    // Where no file is, a save writes one; where one is, a save writes over it only if
    // it is the file the text was read from.
    state.open.readFrom = tracked ? copy.readFrom : null;
    const kept = Object.fromEntries(Object.entries(copy.fields).filter(([, value]) => typeof value === "string"));
    replaceAsOneEdit(copy.body, { ...readFields(), ...kept });
    inform(t("recovery.restored", { path: copy.relativePath }));
    return true;
  },
};

// Puts `text` and `fields` into the editor as one edit, which Ctrl+Z takes back whole.
function replaceAsOneEdit(text, fields = readFields()) {
  body.focus();
  body.takeIn(text, { undoable: true, fields: { before: readFields(), after: fields } });
  // Fields alone change no text, of which the editor would have told.
  updateDirty();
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
    // Keyed as the markup's texts are, it follows the language while it is asked.
    ui.deleteText.dataset.i18n = state.dirty ? "editor.deleteQuestionUnsaved" : "editor.deleteQuestion";
    ui.deleteText.textContent = t(ui.deleteText.dataset.i18n);
    ui.deleteConfirm.hidden = false;
    byId("delete-no").focus();
  });
  byId("delete-no").addEventListener("click", () => { ui.deleteConfirm.hidden = true; });
  byId("delete-yes").addEventListener("click", (e) => attempt(remove, e.currentTarget));
  lists.init({ isOpen, open: (relativePath) => attempt(() => open(relativePath), null, "article-open") });
  versions.init({
    openArticle,
    dirty: () => state.dirty,
    settleUnsaved,
    replace: replaceAsOneEdit,
  });
  recovery.init(unsavedState);
  body.onFields(showFields);
  body.onChange(updateDirty);
  for (const input of Object.values(ui.fields)) input.addEventListener("input", () => updateDirty());
  // Back from another program, which may have changed the open file.
  const follow = () => attempt(followDisk, null, "article-disk");
  window.addEventListener("focus", follow);
  document.addEventListener("visibilitychange", () => { if (!document.hidden) follow(); });
  preview.init(body, () => state.open?.relativePath ?? null);
  onLanguageChange(() => {
    showWorkspacePath();
    showDirty();
  });
  count.init(body);
  files.init({ openArticle, refreshLists });
  return attempt(showWorkspace, null, "workspace");
}
