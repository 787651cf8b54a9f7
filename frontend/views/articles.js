// The Articles screen: the workspace, its articles (newest first) and folder tree, and
// the editor with the front-matter fields, save, create, rename, delete and the saved
// versions.
import { invoke } from "../ipc.js";
import { byId, el, fill } from "../dom.js";
import { attempt, inform, report } from "../ui.js";
import { fieldsFromMeta, folderOf, frontMatterFromFields, newArticlePath, treeRows } from "../lib/articles.js";
import { editFor } from "../lib/markdown_edit.js";
import { shortTime } from "../lib/time.js";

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
  dirty: false,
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

function setDirty(dirty) {
  state.dirty = dirty;
  ui.dirty.textContent = dirty ? "Unsaved changes" : "Saved";
}

// ---- workspace and lists ----

async function showWorkspace() {
  const workspace = await invoke("get_workspace");
  state.workspace = workspace?.path ?? null;
  ui.workspacePath.textContent = state.workspace ?? "No workspace chosen";
  if (state.workspace) await refreshLists();
  else {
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
      onclick: () => attempt(() => open(meta.relativePath)),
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
      onclick: () => node.isDirectory ? toggleFolder(node.relativePath) : attempt(() => open(node.relativePath)),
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

export async function pickWorkspace() {
  await invoke("select_workspace");
  await showWorkspace();
}

async function useTypedWorkspace() {
  const path = ui.workspaceInput.value.trim();
  if (!path) return;
  await invoke("set_workspace", { path });
  ui.workspaceInput.value = "";
  closeEditor();
  await showWorkspace();
}

// ---- the editor ----

function confirmDiscard() {
  return !state.dirty || window.confirm("Discard the unsaved changes of the open article?");
}

async function open(relativePath) {
  if (!isOpen(relativePath) && !confirmDiscard()) return;
  const article = await invoke("read_article", { relativePath });
  state.open = { relativePath: article.meta.relativePath, meta: article.meta };
  const fields = fieldsFromMeta(article.meta);
  for (const [key, input] of Object.entries(ui.fields)) input.value = fields[key];
  ui.body.value = article.content;
  ui.path.textContent = state.open.relativePath;
  ui.editor.hidden = false;
  ui.empty.hidden = true;
  ui.renameForm.hidden = true;
  ui.deleteConfirm.hidden = true;
  setDirty(false);
  if (!ui.versions.hidden) await showVersions();
  renderList();
  renderTree();
}

function closeEditor() {
  state.open = null;
  ui.editor.hidden = true;
  ui.empty.hidden = false;
  setDirty(false);
}

export async function save() {
  const article = openArticle();
  if (!article) return;
  await invoke("write_article", {
    relativePath: article.relativePath,
    content: article.body,
    frontMatter: article.frontMatter,
  });
  setDirty(false);
  state.open.meta = (await invoke("read_article", { relativePath: article.relativePath })).meta;
  // Every save is also a version to come back to.
  await invoke("save_article_history", { relativePath: article.relativePath, content: article.body });
  inform(`Saved ${article.relativePath}`);
  await refreshLists();
  if (!ui.versions.hidden) await showVersions();
}

export async function create() {
  if (!state.workspace) {
    report("Workspace not selected");
    return;
  }
  if (!confirmDiscard()) return;
  const folder = state.open ? folderOf(state.open.relativePath) : "";
  const relativePath = newArticlePath(state.articles.map((a) => a.relativePath), folder, "untitled");
  await invoke("create_article", { relativePath, content: "", frontMatter: { title: "Untitled" } });
  setDirty(false);
  await refreshLists();
  await open(relativePath);
  ui.fields.title.select();
  ui.fields.title.focus();
}

async function rename() {
  const to = ui.renameInput.value.trim();
  if (!to || !state.open) return;
  const meta = await invoke("rename_article", { fromRelativePath: state.open.relativePath, toRelativePath: to });
  state.open = { relativePath: meta.relativePath, meta };
  ui.path.textContent = meta.relativePath;
  ui.renameForm.hidden = true;
  await refreshLists();
}

async function remove() {
  if (!state.open) return;
  const { relativePath } = state.open;
  await invoke("delete_article", { relativePath });
  ui.deleteConfirm.hidden = true;
  closeEditor();
  inform(`Deleted ${relativePath}`);
  await refreshLists();
}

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
    }, shortTime(record.created_at)),
    el("button", {
      type: "button",
      class: "small",
      "aria-label": `Restore the version of ${shortTime(record.created_at)}`,
      onclick: (event) => attempt(() => restore(record.id, record.created_at), event.currentTarget),
    }, "Restore"))));
}

async function restore(id, createdAt) {
  const record = await invoke("restore_article_history", { id });
  ui.body.value = record.content;
  setDirty(true);
  inform(`The version of ${shortTime(createdAt)} is in the editor; save to keep it.`);
}

// ---- menu edits ----

// Applies a formatting or insert command of the menu to the editor; false when the
// id is no edit or no article is open.
export function applyEdit(id) {
  if (!state.open) return false;
  const text = ui.body.value;
  const edit = editFor(id, text, ui.body.selectionStart, ui.body.selectionEnd);
  if (!edit) return false;
  ui.body.focus();
  ui.body.setSelectionRange(edit.start, edit.end);
  // insertText keeps the change on the editor's own undo stack.
  if (!document.execCommand("insertText", false, edit.insert)) {
    ui.body.setRangeText(edit.insert, edit.start, edit.end);
    setDirty(true);
  }
  ui.body.setSelectionRange(...edit.select);
  return true;
}

export function init() {
  byId("workspace-pick").addEventListener("click", (e) => attempt(pickWorkspace, e.currentTarget));
  byId("workspace-form").addEventListener("submit", (e) => {
    e.preventDefault();
    attempt(useTypedWorkspace, e.submitter);
  });
  ui.tabRecent.addEventListener("click", () => showTab(false));
  ui.tabFolders.addEventListener("click", () => showTab(true));
  byId("article-new").addEventListener("click", (e) => attempt(create, e.currentTarget));
  byId("article-save").addEventListener("click", (e) => attempt(save, e.currentTarget));
  byId("article-rename").addEventListener("click", () => {
    ui.deleteConfirm.hidden = true;
    ui.renameForm.hidden = false;
    ui.renameInput.value = state.open.relativePath;
    ui.renameInput.focus();
  });
  byId("rename-cancel").addEventListener("click", () => { ui.renameForm.hidden = true; });
  ui.renameForm.addEventListener("submit", (e) => {
    e.preventDefault();
    attempt(rename, e.submitter);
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
  for (const input of [ui.body, ...Object.values(ui.fields)]) {
    for (const event of ["input", "change"]) input.addEventListener(event, () => setDirty(true));
  }
  return attempt(showWorkspace);
}
