// The page's own view of a publish run: which platforms the user chose, the article as
// the publish command takes it, the progress reports of the run's job, and a summary
// of the results.

// The article as `sync_article` takes it, from the editor's state.
export function articleInput(body, frontMatter) {
  return {
    title: frontMatter.title ?? "",
    markdown: body,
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

// "2 of 3 published" / "2 of 3 drafts saved"; failures named by platform.
export function resultSummary(results) {
  const done = results.filter((r) => r.success);
  const failed = results.filter((r) => !r.success).map((r) => r.platform);
  const drafts = done.length > 0 && done.every((r) => r.draftOnly);
  let text = `${done.length} of ${results.length} ${drafts ? "drafts saved" : "published"}`;
  if (failed.length) text += `; failed: ${failed.join(", ")}`;
  return text;
}
