// The Settings screen: its sections, the general settings (language, appearance), the
// GitHub sync settings with push, pull and status, and the audit log.
import { invoke } from "../ipc.js";
import { byId, el, fill } from "../dom.js";
import { ask, attempt, inform, registerScreen, showScreen } from "../ui.js";
import { LANGUAGES, pullWarning, withChanges, workspaceSyncFrom } from "../lib/settings.js";
import { shortTime } from "../lib/time.js";
import * as articles from "./articles.js";
import * as bridge from "./bridge.js";
import * as accounts from "./accounts.js";
import * as plugins from "./plugins.js";

const sections = {
  general: () => attempt(loadGeneral, null, "section:general"),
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

async function loadGeneral() {
  const view = await invoke("get_settings");
  const options = LANGUAGES.map(([code, name]) => el("option", { value: code, text: name }));
  if (!LANGUAGES.some(([code]) => code === view.language)) {
    options.unshift(el("option", { value: view.language, text: view.language || "(system)" }));
  }
  fill(language, options);
  language.value = view.language;
}

async function changeLanguage() {
  const view = await invoke("get_settings");
  await invoke("set_settings", { settings: withChanges(view, null, { language: language.value }) });
  inform("Language changed: the menus and the tray follow it.");
}

const APPEARANCE_KEY = "postwren.appearance";

// The window's light or dark appearance: the native frame through the command, the
// page through its own attribute. Kept in the page's storage for the next start.
export async function applyAppearance(theme) {
  document.documentElement.dataset.theme = theme;
  appearance.value = theme;
  try {
    localStorage.setItem(APPEARANCE_KEY, theme);
  } catch {
    // No storage for this page: the choice lasts until the program ends.
  }
  await invoke("set_window_theme", { theme });
}

function storedAppearance() {
  try {
    return localStorage.getItem(APPEARANCE_KEY);
  } catch {
    return null;
  }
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
  inform("GitHub sync settings saved.");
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
      { value: "pull", label: "Pull and replace", kind: "danger" },
      { value: "cancel", label: "Cancel" },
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
  byId("audit-count").textContent = count === 0 ? "No events" :
    `${offset + 1}–${offset + events.length} of ${count}`;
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
  appearance.addEventListener("change", () => attempt(() => applyAppearance(appearance.value), null, "settings-appearance"));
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
  const theme = storedAppearance();
  if (theme) attempt(() => applyAppearance(theme), null, "settings-appearance");
}
