// The page's own view of a publish run: which platforms the user chose, the article as
// the publish command takes it, the progress reports of the run's job, and what the
// results say: platforms by name, a blog's fault by its text, a summary.
import { t } from "./i18n.js";

// The article as `sync_article` takes it, from the editor's state, with `html`, the
// article's HTML as it is handed on, for the platforms that fill an HTML editor.
export function articleInput(body, frontMatter, html) {
  return {
    title: frontMatter.title ?? "",
    markdown: body,
    html,
    cover: frontMatter.cover || null,
    tags: frontMatter.tags?.length ? frontMatter.tags : null,
    category: frontMatter.category || null,
    summary: frontMatter.summary || null,
  };
}

// Progress of one run. The run takes the job id of the first report that arrives
// while it is running (the back end makes the id and does not return it before the
// end); reports of another job are ignored. Keeps the latest report per platform in
// first-seen order.
export class RunProgress {
  constructor() {
    this.jobId = null;
    this.byPlatform = new Map();
  }

  // Takes one "sync:progress" payload {jobId, progress: {platform, stage, message}};
  // true when it belongs to this run.
  take(payload) {
    const jobId = payload?.jobId;
    const progress = payload?.progress;
    if (!jobId || !progress) return false;
    if (this.jobId === null) this.jobId = jobId;
    if (jobId !== this.jobId) return false;
    this.byPlatform.set(progress.platform, { stage: progress.stage, message: progress.message });
    return true;
  }

  rows() {
    return [...this.byPlatform].map(([platform, p]) => ({ platform, ...p }));
  }
}

// The names to show for the platform ids of results and history records, as a
// function of the id (an id it does not know stays as it is). A plugin's results carry
// its platform id; a blog's carry its account id, which the platform list has as
// "cms:" and the id. Plugins come before accounts where an id is both.
export function platformNames(platforms = [], accounts = []) {
  const names = new Map();
  const nameAccount = (id, name) => {
    names.set(id, name);
    names.set(`cms:${id}`, name);
  };
  for (const account of accounts) nameAccount(account.id, account.name);
  for (const p of platforms) if (p.id.startsWith("cms:")) nameAccount(p.id.slice(4), p.name);
  for (const p of platforms) if (!p.id.startsWith("cms:")) names.set(p.id, p.name);
  return (id) => names.get(id) || id;
}

// What a platform's login check says. A blog account is only looked up, never logged
// in to: its check tells whether it is enabled.
export function loginText(platformId, auth) {
  if (platformId.startsWith("cms:")) {
    if (auth.isAuthenticated) return t("publish.accountEnabled");
    return auth.error ? t("publish.accountUnavailable", { error: auth.error }) : t("publish.accountDisabled");
  }
  if (!auth.isAuthenticated) {
    return auth.error ? t("publish.notLoggedInWhy", { error: auth.error }) : t("publish.notLoggedIn");
  }
  return auth.username ? t("publish.loggedInAs", { username: auth.username }) : t("publish.loggedIn");
}

const XML_ENTITIES = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" };

function xmlText(text) {
  return text.replace(/&(?:#x([0-9a-fA-F]+)|#([0-9]+)|(lt|gt|amp|quot|apos));/g, (entity, hex, decimal, name) => {
    if (name) return XML_ENTITIES[name];
    const code = hex ? parseInt(hex, 16) : Number(decimal);
    return code <= 0x10ffff ? String.fromCodePoint(code) : entity;
  });
}

const FAULT_STRING = /<name>\s*faultString\s*<\/name>\s*<value>\s*(?:<string>([^<]*)<\/string>|([^<]*))\s*<\/value>/;

// The faultString of the XML-RPC fault that a blog's error quotes ("XML-RPC fault: "
// and the reply), or null when the error is no fault or its text is cut short.
export function faultString(error) {
  const text = String(error ?? "");
  if (!text.startsWith("XML-RPC fault: ")) return null;
  const found = FAULT_STRING.exec(text);
  return found ? xmlText(found[1] ?? found[2]) : null;
}

// The text to show for a result: a failure's error (a blog's fault as its
// faultString), else its message.
export function outcomeText(result) {
  if (!result.success && result.error) return faultString(result.error) ?? result.error;
  return result.error ?? result.message ?? "";
}

// "2 of 3 published" / "2 of 3 drafts saved"; failures named by `nameOf` their platform.
export function resultSummary(results, nameOf = (id) => id) {
  const done = results.filter((r) => r.success);
  const failed = results.filter((r) => !r.success).map((r) => nameOf(r.platform));
  const drafts = done.length > 0 && done.every((r) => r.draftOnly);
  const summary = t(drafts ? "publish.summaryDrafts" : "publish.summaryPublished",
    { done: done.length, total: results.length });
  return failed.length ? t("publish.summaryFailed", { summary, platforms: failed.join(", ") }) : summary;
}
