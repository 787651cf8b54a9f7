// The Settings screen: its sections, the general settings (language, appearance, the
// settings file), the editor's, the GitHub sync settings with push, pull and status,
// and the audit log.
import { invoke } from "../ipc.js";
import { byId, el, fill } from "../dom.js";
import { ask, attempt, currentScreen, inform, registerScreen, showScreen } from "../ui.js";
import { followSetting } from "../page_language.js";
import { UI_THEMES, editorPreferences, uiLook } from "../lib/editor_settings.js";
import { onLanguageChange, t } from "../lib/i18n.js";
import { LANGUAGES, pullWarning, withChanges, workspaceSyncFrom } from "../lib/settings.js";
import { shortTime } from "../lib/time.js";
import * as store from "../settings_store.js";
import * as articles from "./articles.js";
import * as bridge from "./bridge.js";
import * as accounts from "./accounts.js";
import * as plugins from "./plugins.js";
import * as editorSection from "./settings_editor.js";
import * as settingsFiles from "./settings_files.js";

const sections = {
  general: () => attempt(loadGeneral, null, "section:general"),
  editor: () => attempt(async () => {
    await store.reload();
    editorSection.load();
  }, null, "section:editor"),
  bridge: () => attempt(bridge.load, null, "section:bridge"),
  accounts: () => attempt(accounts.load, null, "section:accounts"),
  github: () => attempt(loadGithub, null, "section:github"),
  plugins: () => attempt(plugins.load, null, "section:plugins"),
  audit: () => attempt(() => loadAudit(0), null, "section:audit"),
};

let current = "general";

export function showSection(name) {
  if (!sections[name]) return;
  current = name;
  for (const button of document.querySelectorAll("#view-settings .subnav [data-section]")) {
    if (button.dataset.section === name) button.setAttribute("aria-current", "page");
    else button.removeAttribute("aria-current");
  }
  for (const section of document.querySelectorAll("#view-settings .section")) {
    section.hidden = section.id !== `section-${name}`;
  }
  sections[name]();
}

// ---- general ----

const language = byId("settings-language");
const appearance = byId("settings-appearance");
const themeForm = {
  theme: byId("settings-ui-theme"),
  tokens: {
    colorPrimary: byId("token-color-primary"),
    colorBgBase: byId("token-color-bg"),
    colorTextBase: byId("token-color-text"),
    borderRadius: byId("token-radius"),
    fontFamily: byId("token-font"),
  },
};
const THEME_NAMES = { serene: "settings.themeSerene", ocean: "settings.themeOcean", graphite: "settings.themeGraphite" };
const TOKEN_LABELS = {
  colorPrimary: "settings.colorPrimary",
  colorBgBase: "settings.colorBgBase",
  colorTextBase: "settings.colorTextBase",
  borderRadius: "settings.borderRadius",
  fontFamily: "settings.uiFontFamily",
};

async function loadGeneral() {
  await store.reload();
  const view = store.settings();
  const options = LANGUAGES.map(([code, name]) => el("option", { value: code, text: name }));
  if (!LANGUAGES.some(([code]) => code === view.language)) {
    options.unshift(el("option", { value: view.language, text: view.language || t("settings.systemLanguage") }));
  }
  fill(language, options);
  language.value = view.language;
  appearance.value = editorPreferences(view.editor).darkMode ? "dark" : "light";
  fill(themeForm.theme, UI_THEMES.map((name) => el("option", { value: name, text: t(THEME_NAMES[name]) })));
  themeForm.theme.value = uiLook(view.uiTheme).theme;
  for (const [token, input] of Object.entries(themeForm.tokens)) input.value = view.uiTheme?.customTokens?.[token] ?? "";
}

// The theme and the writer's own values of it, from the form: blank fields are the
// theme's own; a value the page cannot use is said, and nothing is saved.
async function saveTheme() {
  const tokens = {};
  for (const [token, input] of Object.entries(themeForm.tokens)) {
    const text = input.value.trim();
    tokens[token] = text === "" ? null : token === "borderRadius" ? Number(text) : text;
  }
  const sound = uiLook({ theme: themeForm.theme.value, customTokens: tokens }).tokens;
  for (const [token, value] of Object.entries(tokens)) {
    if (value !== null && sound[token] === undefined) {
      throw new Error(t("prefs.badValue", { field: t(TOKEN_LABELS[token]), value: themeForm.tokens[token].value }));
    }
  }
  const given = Object.values(tokens).some((value) => value !== null);
  await store.update(null, { uiTheme: { theme: themeForm.theme.value, customTokens: given ? tokens : null } });
  inform(t("settings.themeSaved"));
}

async function changeLanguage() {
  const view = await invoke("get_settings");
  await invoke("set_settings", { settings: withChanges(view, null, { language: language.value }) });
  followSetting(language.value);
  inform(t("settings.languageChanged"));
}

// Light or dark, kept in the editor's settings; the page and the window follow them
// (appearance.js).
function changeAppearance() {
  return store.update("editor", { darkMode: appearance.value === "dark" });
}

// ---- GitHub sync ----

const github = {
  repo: byId("github-repo"),
  branch: byId("github-branch"),
  token: byId("github-token"),
  autoSync: byId("github-auto"),
  output: byId("github-output"),
};

async function loadGithub() {
  const sync = (await invoke("get_settings")).workspaceSync;
  github.repo.value = sync.githubRepo ?? "";
  github.branch.value = sync.githubBranch ?? "";
  github.token.value = sync.githubToken ?? "";
  github.autoSync.checked = sync.autoSync;
}

async function saveGithub() {
  const view = await invoke("get_settings");
  const changes = workspaceSyncFrom({
    provider: github.repo.value.trim() ? "github" : "none",
    repo: github.repo.value,
    branch: github.branch.value,
    token: github.token.value,
    autoSync: github.autoSync.checked,
  });
  await invoke("set_settings", { settings: withChanges(view, "workspaceSync", changes) });
  inform(t("github.saved"));
}

async function runSync(command, button) {
  github.output.textContent = "…";
  const result = await attempt(() => invoke(command), button);
  github.output.textContent = result === undefined ? "" : JSON.stringify(result, null, 2);
  return result;
}

// A pull replaces the local files that differ from the branch and removes those the
// branch lacks: when the status counts such local changes, the user is asked first.
// The open article then follows its file as after another program's change.
async function pull(button) {
  const status = await runSync("workspace_sync_status", button);
  if (status === undefined) return;
  if (status.ahead > 0) {
    const choice = await ask(pullWarning(status.ahead), [
      { value: "pull", label: t("github.pullAndReplace"), kind: "danger" },
      { value: "cancel", label: t("common.cancel") },
    ]);
    if (choice !== "pull") return;
  }
  // Also after a failed pull: the files written before the failure stay written.
  await runSync("workspace_sync_pull", button);
  await attempt(articles.followDisk, null, "article-disk");
  await attempt(articles.refreshLists, null, "workspace");
}

// The tray's Cloud Sync › Pull: the same pull, asked about the same way, with its
// outcome on the GitHub section.
export function pullFromTray() {
  showScreen("settings");
  showSection("github");
  return pull(byId("github-pull"));
}

// ---- audit log ----

const AUDIT_PAGE = 50;
let auditOffset = 0;

function detailsText(details) {
  if (details === null || details === undefined) return "";
  return typeof details === "string" ? details : JSON.stringify(details);
}

async function loadAudit(offset) {
  const [events, count] = await Promise.all([
    invoke("list_audit_events", { query: { limit: AUDIT_PAGE, offset } }),
    invoke("count_audit_events"),
  ]);
  auditOffset = offset;
  byId("audit-count").textContent = count === 0 ? t("audit.none") :
    t("audit.range", { first: offset + 1, last: offset + events.length, count });
  byId("audit-newer").disabled = offset === 0;
  byId("audit-older").disabled = offset + events.length >= count;
  fill(byId("audit-rows"), events.map((e) => el("tr", {},
    el("td", { text: shortTime(e.occurredAt) }),
    el("td", { class: "mono", text: e.action }),
    el("td", { class: "mono", text: [e.resourceType, e.resourceId].filter(Boolean).join(" ") }),
    el("td", { text: e.status }),
    el("td", { class: "mono small", text: detailsText(e.details) }))));
}

export function init() {
  for (const button of document.querySelectorAll("#view-settings .subnav [data-section]")) {
    button.addEventListener("click", () => showSection(button.dataset.section));
  }
  language.addEventListener("change", () => attempt(changeLanguage, null, "settings-language"));
  appearance.addEventListener("change", () => attempt(changeAppearance, null, "settings-appearance"));
  byId("theme-form").addEventListener("submit", (e) => {
    e.preventDefault();
    attempt(saveTheme, e.submitter, "theme-form");
  });
  editorSection.init();
  settingsFiles.init(() => sections[current]());
  byId("github-form").addEventListener("submit", (e) => {
    e.preventDefault();
    attempt(saveGithub, e.submitter, "github-form");
  });
  byId("github-status").addEventListener("click", (e) => runSync("workspace_sync_status", e.currentTarget));
  byId("github-push").addEventListener("click", (e) => runSync("workspace_sync_push", e.currentTarget));
  byId("github-pull").addEventListener("click", (e) => pull(e.currentTarget));
  byId("audit-newer").addEventListener("click",
    () => attempt(() => loadAudit(Math.max(0, auditOffset - AUDIT_PAGE)), null, "section:audit"));
  byId("audit-older").addEventListener("click", () => attempt(() => loadAudit(auditOffset + AUDIT_PAGE), null, "section:audit"));
  bridge.init();
  accounts.init();
  plugins.init();
  registerScreen("settings", () => sections[current]());
  // The section shown is drawn anew in the new language.
  onLanguageChange(() => { if (currentScreen() === "settings") sections[current](); });
}
