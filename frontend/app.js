// The page's start: the title bar, the screens and what the back end's events ask for
// ("menu:click" from the application menu, "tray:navigate", "tray:cloud-pull" and
// "tray:check-updates" from the tray, "deep-link://new-url" when a link started the
// program or reached it).
import { invoke, listen } from "./ipc.js";
import { errorText } from "./lib/errors.js";
import { t } from "./lib/i18n.js";
import { DEEP_LINK, MENU_CLICK, TRAY_CHECK_UPDATES, TRAY_CLOUD_PULL, TRAY_NAVIGATE } from "./lib/events.js";
import { updateNotice } from "./lib/updates.js";
import { attempt, currentScreen, inform, questionOpen, registerScreen, report, showScreen, succeeded } from "./ui.js";
import * as appearance from "./appearance.js";
import * as settingsStore from "./settings_store.js";
import * as articleLook from "./views/article_look.js";
import * as articles from "./views/articles.js";
import * as closing from "./views/closing.js";
import * as preview from "./views/preview.js";
import * as publish from "./views/publish.js";
import * as history from "./views/history.js";
import * as settings from "./views/settings.js";
import * as titlebar from "./titlebar.js";
import * as pageLanguage from "./page_language.js";

// Menu ids that act on their own, each with the topic of its notices (the button that
// does the same, so that either's success answers the other's error); the format and
// insert ids edit the open article, the view ids change the editor's view.
const MENU_ACTIONS = {
  "file/new": ["article-new", () => { showScreen("articles"); return articles.create(); }],
  "file/save": ["article-save", () => articles.save()],
  "file/open-workspace": ["workspace", () => { showScreen("articles"); return articles.pickWorkspace(); }],
  "edit/undo": [null, () => historyStep("undo")],
  "edit/redo": [null, () => historyStep("redo")],
  "help/about": [null, about],
};

async function about() {
  const version = await invoke("plugin:app|version");
  inform(t("app.about", { version }));
}

// The tray's Check for Updates: the updater's answer, said in the window, which is
// shown for it.
async function checkForUpdates() {
  await invoke("plugin:window|show");
  const [version, outcome] = await Promise.all([
    invoke("plugin:app|version"),
    invoke("plugin:updater|check").then((update) => ({ update }), (error) => ({ error: errorText(error) })),
  ]);
  const { kind, text } = updateNotice(outcome, version);
  if (kind === "error") report(text, "check-updates");
  else inform(text);
}

// A text field other than the article's body has the focus (the title, a setting):
// the formatting shortcuts pressed there (Ctrl+B, Ctrl+I, Ctrl+K) are not meant for
// the body.
function typingElsewhere() {
  const focused = document.activeElement;
  if (!focused || articles.isBody(focused)) return false;
  return focused.isContentEditable || typeof focused.selectionStart === "number";
}

// Edit › Undo and Redo (Ctrl+Z, Ctrl+Shift+Z): the text field being typed in takes its
// own step back or forward; else the article's body, whose editor keeps its history.
function historyStep(step) {
  if (typingElsewhere()) document.execCommand(step);
  else if (!questionOpen()) articles[step]();
}

function onMenu(id) {
  if (MENU_ACTIONS[id]) {
    const [topic, action] = MENU_ACTIONS[id];
    attempt(async () => action(), null, topic);
    return;
  }
  if (id.startsWith("view/")) {
    if (preview.applyMenu(id) && currentScreen() !== "articles") showScreen("articles");
    return;
  }
  if (id.startsWith("format/") || id.startsWith("insert/")) {
    if (typingElsewhere() || questionOpen()) return;
    if (currentScreen() !== "articles") showScreen("articles");
    if (articles.applyEdit(id)) succeeded("menu-edit");
    else report(t("app.editFirst"), "menu-edit");
  }
}

// "/settings", "/settings/plugins", "/publish" ...
function navigate(path) {
  const [screen, section] = String(path ?? "").replace(/^\/+/, "").split("/");
  showScreen(screen || "articles");
  if (screen === "settings" && section) settings.showSection(section);
}

// The links as they arrived (postwren://...), shown as text.
function onDeepLink(urls) {
  const links = (Array.isArray(urls) ? urls : [urls]).map(String);
  if (links.length) inform(t("app.openedFromLink", { links: links.join(" ") }));
}

function init() {
  pageLanguage.init();
  titlebar.init();
  appearance.init();
  articleLook.init();
  registerScreen("articles", () => attempt(articles.refreshLists, null, "workspace"));
  for (const button of document.querySelectorAll("#nav [data-view]")) {
    button.addEventListener("click", () => showScreen(button.dataset.view));
  }
  listen(MENU_CLICK, onMenu);
  listen(TRAY_NAVIGATE, navigate);
  listen(TRAY_CLOUD_PULL, () => settings.pullFromTray());
  listen(DEEP_LINK, onDeepLink);
  listen(TRAY_CHECK_UPDATES, () => attempt(checkForUpdates));
  publish.init();
  history.init();
  settings.init();
  articles.init();
  closing.init();
  // Every view that follows the settings listens by now.
  attempt(settingsStore.reload, null, "settings");
}

init();
