// The publish history: one entry per run, newest first, with each platform's outcome.
import { invoke } from "../ipc.js";
import { byId, el, fill } from "../dom.js";
import { ask, attempt, registerScreen } from "../ui.js";
import { shortTime } from "../lib/time.js";

const list = byId("history-list");

const STATUS = { success: "Succeeded", partial: "Partly succeeded", failed: "Failed" };

async function load() {
  const records = await invoke("list_history");
  if (records.length === 0) {
    fill(list, el("li", { class: "muted", text: "Nothing published yet." }));
    return;
  }
  fill(list, records.map((r) => el("li", { class: "record", dataset: { status: r.overallStatus } },
    el("div", { class: "row" },
      el("strong", { text: r.articleTitle || r.articleFileName || "(untitled)" }),
      el("span", { class: `status ${r.overallStatus}`, text: STATUS[r.overallStatus] ?? r.overallStatus }),
      el("span", { class: "spacer" }),
      el("span", { class: "muted small", text: shortTime(r.startedAt) })),
    el("ul", { class: "outcomes" }, r.results.map((p) => el("li", { class: p.success ? "ok" : "error" },
      el("span", { class: "mono", text: p.platform }),
      " ",
      p.success ? (p.postUrl ?? p.postId ?? "published") : (p.error ?? "failed")))))));
}

// Every record goes, and nothing brings them back: asked first.
async function clear() {
  const choice = await ask("Delete every record of the publish history? This cannot be undone.", [
    { value: "clear", label: "Clear history", kind: "danger" },
    { value: "cancel", label: "Keep" },
  ]);
  if (choice !== "clear") return;
  await invoke("clear_history");
  await load();
}

export function init() {
  byId("history-refresh").addEventListener("click", (e) => attempt(load, e.currentTarget));
  byId("history-clear").addEventListener("click", (e) => attempt(clear, e.currentTarget));
  registerScreen("history", () => attempt(load));
}
