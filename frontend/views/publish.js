// The Publish screen: the platform list with each platform's login state, draft or
// publish, the run's progress from "sync:progress", its per-platform results, cancel.
import { invoke, listen } from "../ipc.js";
import { byId, el, fill } from "../dom.js";
import { attempt, inform, registerScreen, report, succeeded } from "../ui.js";
import { webLink } from "../links.js";
import { errorText } from "../lib/errors.js";
import { onLanguageChange, t } from "../lib/i18n.js";
import { SYNC_PROGRESS } from "../lib/events.js";
import { RunProgress, articleInput, loginText, outcomeText, platformNames, resultSummary } from "../lib/publish.js";
import { openArticle } from "./articles.js";
import { articleHtml } from "./article_look.js";

const ui = {
  article: byId("publish-article"),
  rows: byId("platform-rows"),
  start: byId("publish-start"),
  cancel: byId("publish-cancel"),
  state: byId("publish-state"),
  progress: byId("publish-progress"),
  summary: byId("publish-summary"),
  results: byId("publish-results"),
};

const state = {
  platforms: [],
  chosen: new Set(),
  logins: new Map(), // platform id -> what its check gave: {auth} or {error}
  run: null, // RunProgress while a run is going
  results: null, // of the last run
  status: null, // what the run's state says, as [key, values]
};

function mode() {
  return document.querySelector("input[name=publish-mode]:checked").value;
}

function renderPlatforms() {
  if (state.platforms.length === 0) {
    fill(ui.rows, el("tr", {}, el("td", { colspan: 4, class: "muted",
      text: t("publish.noPlatforms") })));
    return;
  }
  fill(ui.rows, state.platforms.map((p) => el("tr", { dataset: { platform: p.id } },
    el("td", {}, el("input", {
      type: "checkbox",
      "aria-label": t("publish.to", { name: p.name }),
      checked: state.chosen.has(p.id),
      onchange: (e) => { if (e.currentTarget.checked) state.chosen.add(p.id); else state.chosen.delete(p.id); },
    })),
    el("td", {}, el("span", { class: "initial", "aria-hidden": "true", text: (p.name || p.id).slice(0, 1) }), p.name),
    el("td", { class: "mono", text: p.id }),
    el("td", { class: "login" },
      el("span", { text: loginState(p.id) }),
      el("button", { type: "button", class: "small", onclick: (e) => attempt(() => checkLogin(p.id), e.currentTarget) },
        t("publish.check"))))));
}

async function loadPlatforms() {
  state.platforms = await invoke("list_platforms");
  const known = new Set(state.platforms.map((p) => p.id));
  for (const id of state.chosen) if (!known.has(id)) state.chosen.delete(id);
  renderPlatforms();
}

function loginState(platformId) {
  const check = state.logins.get(platformId);
  if (!check) return "";
  return check.auth ? loginText(platformId, check.auth) : errorText(check.error);
}

// A failed check is that platform's state, not an error of the page.
async function checkLogin(platformId) {
  try {
    state.logins.set(platformId, { auth: await invoke("check_platform_auth", { platformId }) });
  } catch (error) {
    state.logins.set(platformId, { error });
  }
  renderPlatforms();
}

function showArticle() {
  const article = openArticle();
  if (!article) ui.article.textContent = t("publish.noArticle");
  else {
    const title = article.frontMatter.title || article.relativePath;
    ui.article.textContent = t(article.dirty ? "publish.articleUnsaved" : "publish.article",
      { title, path: article.relativePath });
  }
}

function renderProgress() {
  fill(ui.progress, (state.run?.rows() ?? []).map((p) => el("li", {},
    el("strong", { text: p.platform }), ` ${p.stage}: ${p.message}`)));
}

// Platforms by name, with the id they go by as the tooltip; a post's address opens in
// the browser; a failure shows its error (a blog's fault by its text, the whole reply as
// the tooltip).
function renderResults(results) {
  state.results = results;
  const nameOf = platformNames(state.platforms);
  ui.summary.textContent = resultSummary(results, nameOf);
  fill(ui.results, results.map((r) => el("tr", { dataset: { platform: r.platform, success: String(r.success) } },
    el("td", { title: r.platform, text: nameOf(r.platform) }),
    el("td", { class: r.success ? "ok" : "error",
      text: t(r.success ? (r.draftOnly ? "publish.draftSaved" : "publish.published") : "publish.failed") }),
    el("td", { class: "mono" }, r.postUrl ? webLink(r.postUrl) : (r.postId ?? "")),
    el("td", { title: r.error ?? null, text: outcomeText(r) }))));
}

async function publish() {
  const article = openArticle();
  if (!article) {
    report(t("publish.openFirst"), "publish");
    return;
  }
  const platformIds = state.platforms.map((p) => p.id).filter((id) => state.chosen.has(id));
  if (platformIds.length === 0) {
    report(t("publish.choosePlatform"), "publish");
    return;
  }
  state.run = new RunProgress();
  renderProgress();
  fill(ui.results);
  state.results = null;
  ui.summary.textContent = "";
  ui.start.disabled = true;
  ui.cancel.disabled = false;
  showStatus("publish.running", { count: platformIds.length });
  try {
    const results = await invoke("sync_article", {
      article: articleInput(article.body, article.frontMatter, articleHtml(article.body)),
      platformIds,
      options: { publishMode: mode() },
    });
    renderResults(results);
    showStatus("publish.done");
    succeeded("publish");
  } catch (error) {
    showStatus("publish.failed");
    report(error, "publish");
  } finally {
    ui.start.disabled = false;
    ui.cancel.disabled = true;
  }
}

function showStatus(...status) {
  state.status = status;
  ui.state.textContent = t(...status);
}

async function cancel() {
  await invoke("cancel_sync");
  inform(t("publish.askedToStop"));
}

// The screen's own texts drawn anew; what the run and the platforms said stays as it came.
function redraw() {
  showArticle();
  renderPlatforms();
  if (state.results) renderResults(state.results);
  if (state.status) showStatus(...state.status);
}

export function init() {
  listen(SYNC_PROGRESS, (payload) => {
    if (state.run?.take(payload)) renderProgress();
  });
  ui.start.addEventListener("click", () => publish());
  ui.cancel.addEventListener("click", (e) => attempt(cancel, e.currentTarget));
  byId("platforms-refresh").addEventListener("click", (e) => attempt(loadPlatforms, e.currentTarget));
  byId("auth-check-all").addEventListener("click", (e) =>
    attempt(() => Promise.all(state.platforms.map((p) => checkLogin(p.id))), e.currentTarget));
  onLanguageChange(redraw);
  registerScreen("publish", () => {
    showArticle();
    attempt(loadPlatforms, null, "platforms-refresh");
  });
}
