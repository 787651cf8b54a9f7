// The workspace's articles beside the editor: the Recent list (newest first) and the
// Folders tree (files by their title beside their name), both narrowed by the filter
// above them as the writer types, with the open article marked and the files that
// cannot be opened saying why. From the filter, Down goes into the list shown and Enter
// opens its first article; each list is one Tab stop (views/entry_list.js). Which of
// the two shows is the settings' (the editor's `articleListView`), and a tab chosen is
// kept there.
import { byId, el } from "../dom.js";
import { attempt, report } from "../ui.js";
import { treeRows, unopenableFiles } from "../lib/articles.js";
import { filterWords, listIndex, matching, treeIndex, treeMatches } from "../lib/article_filter.js";
import { shortTime } from "../lib/time.js";
import { editorPreferences } from "../lib/editor_settings.js";
import { onLanguageChange, t } from "../lib/i18n.js";
import * as store from "../settings_store.js";
import { EntryList } from "./entry_list.js";

const ui = {
  filter: byId("article-filter"),
  list: byId("article-list"),
  tree: byId("article-tree"),
  tabRecent: byId("tab-recent"),
  tabFolders: byId("tab-folders"),
  folderActions: byId("folder-actions"),
};

const shown = {
  articles: [],
  tree: [],
  expanded: new Set(),
  unopenable: new Map(), // relative path -> why the file cannot be opened (a text's key)
  titles: new Map(), // relative path -> the article's title, where it has one
  // What the filter looks through, made when the lists change.
  listKeys: [],
  treeEntries: [],
  words: [],
};

// What the lists ask of the editor: `isOpen(path)`, and `open(path)` for an entry
// clicked.
let editor = null;

// What a click on an entry of the lists does: opens the file, or says why it cannot.
function openEntry(relativePath, name) {
  const reason = shown.unopenable.get(relativePath);
  if (reason) report(t("lists.cannotOpen", { name, reason: t(reason) }), "article-open");
  else editor.open(relativePath);
}

// An entry's label, with why the file cannot be opened when it cannot.
function entryLabel(relativePath, ...label) {
  const reason = shown.unopenable.get(relativePath);
  if (!reason) return label;
  return [...label, el("span", { class: "muted small", text: t("lists.cannotOpenNote", { reason: t(reason) }) })];
}

function articleButton(meta) {
  return el("button", {
    type: "button",
    class: "item",
    "aria-current": editor.isOpen(meta.relativePath) ? "true" : null,
    "aria-disabled": shown.unopenable.has(meta.relativePath) ? "true" : null,
    dataset: { path: meta.relativePath },
    onclick: () => openEntry(meta.relativePath, meta.fileName),
  }, ...entryLabel(meta.relativePath,
    el("span", { class: "title", text: meta.title || meta.fileName }),
    el("span", { class: "muted small", text: `${meta.relativePath} · ${shortTime(meta.updatedAt)}` })));
}

// A folder, or a file by its title with its name beside it.
function nodeButton({ node, depth }) {
  const title = node.isDirectory ? null : shown.titles.get(node.relativePath);
  const open = shown.words.length > 0 || shown.expanded.has(node.relativePath);
  return el("button", {
    type: "button",
    class: node.isDirectory ? "item folder" : "item file",
    style: `--depth: ${depth}`,
    "aria-expanded": node.isDirectory ? String(open) : null,
    "aria-current": editor.isOpen(node.relativePath) ? "true" : null,
    "aria-disabled": shown.unopenable.has(node.relativePath) ? "true" : null,
    dataset: { path: node.relativePath },
    onclick: () => node.isDirectory ? toggleFolder(node.relativePath) : openEntry(node.relativePath, node.name),
  }, ...entryLabel(node.relativePath,
    el("img", { src: node.isDirectory ? "/icons/folder.svg" : "/icons/article.svg", alt: "" }),
    title ? el("span", { class: "title", text: title }) : null,
    el("span", { class: title ? "muted small" : null, text: node.name })));
}

const recent = new EntryList(ui.list, articleButton, (meta) => meta.relativePath);
const folders = new EntryList(ui.tree, nodeButton, ({ node }) => node.relativePath);

function noMatch() {
  return t("lists.noMatch", { filter: ui.filter.value.trim() });
}

function renderList() {
  const found = matching(shown.listKeys, shown.words).map((i) => shown.articles[i]);
  recent.show(found, shown.articles.length ? noMatch() : t("lists.noArticles"));
}

function renderTree() {
  const rows = shown.words.length ? treeMatches(shown.treeEntries, shown.words) : treeRows(shown.tree, shown.expanded);
  folders.show(rows, shown.tree.length ? noMatch() : t("lists.emptyWorkspace"));
}

// While the filter narrows the tree, every folder of a match shows open.
function toggleFolder(relativePath) {
  if (shown.words.length) return;
  if (shown.expanded.has(relativePath)) shown.expanded.delete(relativePath);
  else shown.expanded.add(relativePath);
  renderTree();
}

const showingFolders = () => !ui.tree.hidden;
const shownList = () => (showingFolders() ? folders : recent);

function showTab(showFolders) {
  ui.tabRecent.setAttribute("aria-selected", String(!showFolders));
  ui.tabFolders.setAttribute("aria-selected", String(showFolders));
  ui.list.hidden = showFolders;
  ui.tree.hidden = !showFolders;
  ui.folderActions.hidden = !showFolders;
  // A list drawn while hidden held no view to fill.
  shownList().placeAhead();
}

// A tab the writer chose, kept in the settings when it is another.
function chooseTab(showFolders) {
  if (showFolders === showingFolders()) return;
  showTab(showFolders);
  const articleListView = showFolders ? "tree" : "list";
  attempt(() => store.update("editor", (section) => (section.articleListView === articleListView ? null
    : { articleListView })), null, "list-settings");
}

function onFilter() {
  shown.words = filterWords(ui.filter.value);
  renderList();
  renderTree();
}

function onFilterKey(event) {
  if (event.key === "ArrowDown" && shownList().focus()) event.preventDefault();
  else if (event.key === "Enter") {
    event.preventDefault();
    shownList().activate();
  } else if (event.key === "Escape" && ui.filter.value) {
    event.preventDefault();
    ui.filter.value = "";
    onFilter();
  }
}

// Shows the workspace's articles (as list_articles gives them) and its tree (as
// list_workspace_tree gives it); with no arguments, marks the open article anew.
export function show(articles = shown.articles, tree = shown.tree) {
  if (articles !== shown.articles || tree !== shown.tree) {
    shown.articles = articles;
    shown.tree = tree;
    shown.unopenable = unopenableFiles(tree);
    shown.titles = new Map(articles.filter((meta) => meta.title).map((meta) => [meta.relativePath, meta.title]));
    shown.listKeys = listIndex(articles);
    shown.treeEntries = treeIndex(tree, shown.titles);
  }
  renderList();
  renderTree();
}

// No workspace: nothing to list, nothing to filter.
export function clear() {
  ui.filter.value = "";
  Object.assign(shown, { articles: [], tree: [], unopenable: new Map(), titles: new Map(), listKeys: [],
    treeEntries: [], words: [] });
  recent.clear();
  folders.clear();
}

export function init(editorOfLists) {
  editor = editorOfLists;
  ui.tabRecent.addEventListener("click", () => chooseTab(false));
  ui.tabFolders.addEventListener("click", () => chooseTab(true));
  store.onSettings((view) => showTab(editorPreferences(view.editor).articleListView === "tree"));
  ui.filter.addEventListener("input", onFilter);
  ui.filter.addEventListener("keydown", onFilterKey);
  onLanguageChange(() => show());
}
