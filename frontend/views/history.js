// The publish history: one entry per run, newest first, with each platform's outcome:
// platforms by name (the id as the tooltip), posts as links that open in the browser,
// a blog's fault by its text.
import { invoke } from "../ipc.js";
import { byId, el, fill } from "../dom.js";
import { webLink } from "../links.js";
import { ask, attempt, currentScreen, registerScreen } from "../ui.js";
import { onLanguageChange, t } from "../lib/i18n.js";
import { outcomeText, platformNames } from "../lib/publish.js";
import { shortTime } from "../lib/time.js";

const list = byId("history-list");

const STATUS = { success: "history.succeeded", partial: "history.partly", failed: "history.failed" };

function outcome(result, nameOf) {
  let detail;
  if (!result.success) {
    detail = el("span", { title: result.error ?? null, text: outcomeText(result) || t("history.failedDetail") });
  } else {
    detail = result.postUrl ? webLink(result.postUrl) : (result.postId ?? t("history.publishedDetail"));
  }
  return el("li", { class: result.success ? "ok" : "error", dataset: { platform: result.platform } },
    el("strong", { title: result.platform, text: nameOf(result.platform) }), " ", detail);
}

async function load() {
  // Accounts besides the platform list: a run may name an account disabled since. The
  // names are for show: without them the outcomes name the ids.
  const named = (command) => invoke(command).catch(() => []);
  const [records, platforms, accounts] = await Promise.all(
    [invoke("list_history"), named("list_platforms"), named("list_accounts")]);
  const nameOf = platformNames(platforms, accounts);
  if (records.length === 0) {
    fill(list, el("li", { class: "muted", text: t("history.empty") }));
    return;
  }
  fill(list, records.map((r) => el("li", { class: "record", dataset: { status: r.overallStatus } },
    el("div", { class: "row" },
      el("strong", { text: r.articleTitle || r.articleFileName || t("history.untitled") }),
      el("span", { class: `status ${r.overallStatus}`,
        text: STATUS[r.overallStatus] ? t(STATUS[r.overallStatus]) : r.overallStatus }),
      el("span", { class: "spacer" }),
      el("span", { class: "muted small", text: shortTime(r.startedAt) })),
    el("ul", { class: "outcomes" }, r.results.map((p) => outcome(p, nameOf))))));
}

// Every record goes, and nothing brings them back: asked first.
async function clear() {
  const choice = await ask(t("history.clearQuestion"), [
    { value: "clear", label: t("history.clear"), kind: "danger" },
    { value: "cancel", label: t("history.keep") },
  ]);
  if (choice !== "clear") return;
  await invoke("clear_history");
  await load();
}

export function init() {
  byId("history-refresh").addEventListener("click", (e) => attempt(load, e.currentTarget, "history"));
  byId("history-clear").addEventListener("click", (e) => attempt(clear, e.currentTarget));
  registerScreen("history", () => attempt(load, null, "history"));
  onLanguageChange(() => { if (currentScreen() === "history") attempt(load, null, "history"); });
}
