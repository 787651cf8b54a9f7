// The Articles screen's file commands: Import (a file chosen in the desktop's dialog
// becomes an article of the workspace), New folder in the Folders tree, and Export of
// the open article as Markdown or as its HTML (as it is handed on), to a file the
// writer chooses.
import { invoke } from "../ipc.js";
import { byId } from "../dom.js";
import { chooseFile } from "../file_dialog.js";
import { attempt, inform } from "../ui.js";
import { t } from "../lib/i18n.js";
import { exportName, htmlDocument } from "../lib/exports.js";
import { articleHtml } from "./article_look.js";

const ui = {
  folderForm: byId("folder-form"),
  folderInput: byId("folder-input"),
};

// What the file commands ask of the article screen: openArticle() and refreshLists().
let articles = null;

async function importFile() {
  const filePath = await chooseFile("open");
  if (filePath === null) return;
  const article = await invoke("import_file_to_workspace", { filePath });
  await articles.refreshLists();
  inform(t("files.imported", { path: article.meta.relativePath }));
}

async function makeFolder() {
  const relativePath = ui.folderInput.value.trim();
  if (!relativePath) return;
  await invoke("create_workspace_directory", { relativePath });
  ui.folderInput.value = "";
  ui.folderForm.hidden = true;
  await articles.refreshLists();
  inform(t("files.folderMade", { path: relativePath }));
}

// The open article as `extension` ("md" or "html"), written where the writer chooses.
async function exportArticle(extension) {
  const article = articles.openArticle();
  if (!article) return;
  const filePath = await chooseFile("save", exportName(article.relativePath, extension));
  if (filePath === null) return;
  const content = extension === "md" ? article.body
    : htmlDocument(article.frontMatter.title || article.relativePath, articleHtml(article.body));
  await invoke("export_text_to_file", { filePath, content });
  inform(t("files.exported", { path: article.relativePath, file: filePath }));
}

export function init(articleScreen) {
  articles = articleScreen;
  byId("article-import").addEventListener("click", (e) => attempt(importFile, e.currentTarget));
  byId("folder-new").addEventListener("click", () => {
    ui.folderForm.hidden = false;
    ui.folderInput.focus();
  });
  byId("folder-cancel").addEventListener("click", () => { ui.folderForm.hidden = true; });
  ui.folderForm.addEventListener("submit", (e) => {
    e.preventDefault();
    attempt(makeFolder, e.submitter, "folder-form");
  });
  byId("article-export-md").addEventListener("click", (e) => attempt(() => exportArticle("md"), e.currentTarget));
  byId("article-export-html").addEventListener("click", (e) => attempt(() => exportArticle("html"), e.currentTarget));
}
