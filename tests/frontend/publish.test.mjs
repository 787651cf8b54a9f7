// The page's view of a publish run: the article it sends, the progress it keeps, the
// summary of the results.
import { test } from "node:test";
import assert from "node:assert/strict";

import {
  RunProgress, articleInput, faultString, loginText, outcomeText, platformNames, resultSummary,
} from "../../frontend/lib/publish.js";
import { renderMarkdown } from "../../frontend/lib/render.js";

test("the article as the publish command takes it, with its HTML", () => {
  const markdown = "# Hi\n\n- a\n- <b>";
  const hi = articleInput(markdown, { title: "Hi", tags: ["a"], category: "", summary: "S", cover: "" },
    renderMarkdown(markdown));
  assert.deepEqual(hi, {
    title: "Hi",
    markdown: "# Hi\n\n- a\n- <b>",
    html: "<h1>Hi</h1>\n<ul>\n<li>a</li>\n<li>&lt;b&gt;</li>\n</ul>\n",
    cover: null,
    tags: ["a"],
    category: null,
    summary: "S",
  });
  // The keys in the record's own order.
  assert.deepEqual(Object.keys(hi), ["title", "markdown", "html", "cover", "tags", "category", "summary"]);
  assert.deepEqual(articleInput("", { tags: [] }, ""), {
    title: "", markdown: "", html: "", cover: null, tags: null, category: null, summary: null,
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
    [[ok("a", true), failed("x")], "1 of 2 drafts saved; failed: x"],
    [[failed("a"), failed("b")], "0 of 2 published; failed: a, b"],
    [[], "0 of 0 published"],
  ];
  for (const [results, text] of cases) assert.equal(resultSummary(results), text);
  const nameOf = (id) => ({ "4f0c": "My blog" })[id] ?? id;
  assert.equal(resultSummary([ok("a", false), failed("4f0c")], nameOf), "1 of 2 published; failed: My blog");
});

test("platforms go by their names, blogs by account id or platform id", () => {
  const platforms = [
    { id: "zhihu", name: "Zhihu" },
    { id: "cms:4f0c", name: "My blog" },
    { id: "cms:same", name: "Blog named like a plugin" },
    { id: "same", name: "Plugin" },
  ];
  const accounts = [{ id: "4f0c", name: "Stale name" }, { id: "off", name: "Disabled blog" }];
  const nameOf = platformNames(platforms, accounts);
  const cases = [
    ["zhihu", "Zhihu"],
    ["4f0c", "My blog"], // a blog's result names its account
    ["cms:4f0c", "My blog"],
    ["off", "Disabled blog"], // not in the platform list, but an account
    ["cms:off", "Disabled blog"],
    ["same", "Plugin"],
    ["cms:same", "Blog named like a plugin"],
    ["gone", "gone"],
    ["", ""],
  ];
  for (const [id, name] of cases) assert.equal(nameOf(id), name, id);
  assert.equal(platformNames()("zhihu"), "zhihu");
});

test("a blog account's check says whether it is enabled; a plugin's whether one is logged in", () => {
  const cases = [
    ["cms:a", { isAuthenticated: true, username: "me" }, "Account enabled"],
    ["cms:a", { isAuthenticated: false, username: "me", error: null }, "Account disabled"],
    ["cms:a", { isAuthenticated: false, error: "CMS 账户不存在" }, "Account unavailable: CMS 账户不存在"],
    ["zhihu", { isAuthenticated: true, username: "writer" }, "Logged in as writer"],
    ["zhihu", { isAuthenticated: true, username: null }, "Logged in"],
    ["zhihu", { isAuthenticated: false, error: "expired" }, "Not logged in: expired"],
    ["zhihu", { isAuthenticated: false }, "Not logged in"],
  ];
  for (const [id, auth, text] of cases) assert.equal(loginText(id, auth), text, JSON.stringify([id, auth]));
});

// A blog's fault as the back end quotes it: "XML-RPC fault: " and the reply's first 300 bytes.
const FAULT = "XML-RPC fault: <?xml version='1.0'?>\n<methodResponse>\n<fault>\n<value><struct>\n" +
  "<member>\n<name>faultCode</name>\n<value><int>403</int></value>\n</member>\n<member>\n" +
  "<name>faultString</name>\n<value><string>Incorrect username or password.</string></value>\n</member>\n" +
  "</struct></value>\n</fault>\n</methodResponse>\n";

test("a fault shows its faultString", () => {
  const cases = [
    [FAULT, "Incorrect username or password."],
    ["XML-RPC fault: <member><name>faultString</name><value>Bare &lt;text&gt; &amp;&#39;&#x4e2d;</value></member>",
      "Bare <text> &'中"],
    ["XML-RPC fault: <name> faultString </name> <value> <string></string> </value>", ""],
    // Cut short before its end, or no fault at all: not taken apart.
    [FAULT.slice(0, FAULT.indexOf("password.")), null],
    ["HTTP 500 Internal Server Error: <name>faultString</name><value>x</value>", null],
    ["request failed: Connection refused", null],
    [undefined, null],
  ];
  for (const [error, text] of cases) assert.equal(faultString(error), text, error);
});

test("a result shows a failure's error, a fault by its text, else its message", () => {
  const cases = [
    [{ success: false, error: FAULT }, "Incorrect username or password."],
    [{ success: false, error: "request failed: timeout", message: "m" }, "request failed: timeout"],
    [{ success: true, message: "已发布" }, "已发布"],
    [{ success: true }, ""],
  ];
  for (const [result, text] of cases) assert.equal(outcomeText(result), text, JSON.stringify(result));
});
