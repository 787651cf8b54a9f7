// The page's view of a publish run: the article it sends, the progress it keeps, the
// summary of the results.
import { test } from "node:test";
import assert from "node:assert/strict";

import { RunProgress, articleInput, resultSummary } from "../../frontend/lib/publish.js";

test("the article as the publish command takes it", () => {
  assert.deepEqual(articleInput("# Hi", { title: "Hi", tags: ["a"], category: "", summary: "S", cover: "" }), {
    title: "Hi", markdown: "# Hi", cover: null, tags: ["a"], category: null, summary: "S",
  });
  assert.deepEqual(articleInput("body", { tags: [] }), {
    title: "", markdown: "body", cover: null, tags: null, category: null, summary: null,
  });
});

test("a run keeps the reports of its own job, the latest per platform", () => {
  const run = new RunProgress();
  const report = (jobId, platform, stage) => ({ jobId, progress: { platform, stage, message: `${platform} ${stage}` } });
  assert.equal(run.take(report("job-1", "zhihu", "open")), true);
  assert.equal(run.take(report("job-1", "juejin", "open")), true);
  assert.equal(run.take(report("job-0", "zhihu", "done")), false); // a job that is not this run's
  assert.equal(run.take(report("job-1", "zhihu", "publish")), true);
  assert.equal(run.take({ jobId: "job-1" }), false);
  assert.equal(run.take(null), false);
  assert.deepEqual(run.rows(), [
    { platform: "zhihu", stage: "publish", message: "zhihu publish" },
    { platform: "juejin", stage: "open", message: "juejin open" },
  ]);
});

test("the summary counts outcomes and names the failures", () => {
  const ok = (platform, draftOnly) => ({ platform, success: true, draftOnly });
  const failed = (platform) => ({ platform, success: false, error: "no" });
  const cases = [
    [[ok("a", false), ok("b", false)], "2 of 2 published"],
    [[ok("a", true), failed("cms:x")], "1 of 2 drafts saved; failed: cms:x"],
    [[failed("a"), failed("b")], "0 of 2 published; failed: a, b"],
    [[], "0 of 0 published"],
  ];
  for (const [results, text] of cases) assert.equal(resultSummary(results), text);
});
