// The preview's worker keeps the article's text, which the page sends it whole and then
// as the editor's changes: what it answers, applied as the page applies it, is always the
// rendering of the whole text as the editor holds it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";

import { renderBlocks } from "../../frontend/lib/render.js";
import { applyChanges, changeList } from "../../frontend/lib/text_changes.js";

register(new URL("./page_imports.mjs", import.meta.url));
const { ChangeSet, Text } = await import("@codemirror/state");

// The worker, loaded as the page's worker global would run it, with the page's side: the
// HTML of each block as the page holds it, and the answers to the last message.
async function startWorker() {
  const answers = [];
  globalThis.self = { postMessage: (answer) => answers.push(answer) };
  await import(`../../frontend/lib/preview_worker.js?${Math.random()}`);
  const worker = globalThis.self;
  const page = { blocks: [], answers: [] };
  page.send = (message) => {
    answers.length = 0;
    worker.onmessage({ data: message });
    page.answers = [...answers];
    for (const answer of answers) {
      if (answer.stale || answer.error) continue;
      page.blocks.splice(answer.start, answer.deleteCount, ...answer.inserted);
      page.ranges = answer.ranges;
    }
    assert.equal(answers.filter((a) => a.done).length, 1, "one last answer");
    assert.equal(answers.at(-1).done, true);
  };
  return page;
}

const paragraphs = (count) => Array.from({ length: count }, (_, n) => `Paragraph ${n}[^${n % 3}] with $x_${n}$.`);

test("the editor's changes reach the worker's text and its rendering", async () => {
  const page = await startWorker();
  const preview = { article: "notes/post.md" };
  let doc = Text.of(`# Title\n\n![i](i.png)\n\n${paragraphs(40).join("\n\n")}\n\n[^0]: a\n[^1]: b\n[^2]: c\n`
    .split("\n"));
  page.send({ text: doc.toString(), article: preview.article });
  const expect = (what) => {
    const { blocks } = renderBlocks(doc.toString(), {}, preview);
    assert.deepEqual(page.blocks, blocks.map((b) => b.html), what);
    assert.deepEqual([...page.ranges], blocks.flatMap((b) => [b.from, b.to]), what);
  };
  expect("the whole text");

  // Edits as the editor makes them, several composed between two messages as the page
  // composes those made while the worker is busy.
  const edits = [
    [{ from: 0, insert: "x" }],
    [{ from: 30, to: 34, insert: "" }, { from: 60, insert: "\n\n$$\nE = mc^2\n$$\n" }],
    [{ from: 200, insert: "- [ ] a task\n" }],
    [{ from: 300, to: 600, insert: "" }],
  ];
  let unsent = null;
  for (const [n, spec] of edits.entries()) {
    const changes = ChangeSet.of(spec, doc.length);
    doc = changes.apply(doc);
    unsent = unsent ? unsent.compose(changes) : changes;
    if (n === 1) continue; // the worker was busy: sent with the next one
    page.send({ changes: changeList(unsent), length: unsent.length, article: preview.article });
    unsent = null;
    expect(`after edit ${n}`);
  }
  // Only the block that changed comes again.
  const end = doc.length;
  page.send({ changes: changeList(ChangeSet.of({ from: end, insert: "More." }, end)), length: end,
    article: preview.article });
  doc = doc.replace(end, end, Text.of(["More."]));
  expect("text added at the end");
  assert.deepEqual(page.answers.map((a) => a.inserted.length), [1]);

  // Another article's images are found from its own folder.
  page.send({ changes: [], length: doc.length, article: "elsewhere.md" });
  preview.article = "elsewhere.md";
  expect("the article renamed");
  assert.match(page.blocks[1], /src="postwren-image:\/\/localhost\/workspace\/i.png"/);
});

test("changes to a text the worker does not hold ask for the whole text", async () => {
  const page = await startWorker();
  page.send({ changes: [[0, 0, "x"]], length: 0, article: null });
  assert.deepEqual(page.answers, [{ stale: true, done: true }]);
  page.send({ text: "Some text.", article: null });
  page.send({ changes: [[0, 0, "x"]], length: 3, article: null });
  assert.deepEqual(page.answers, [{ stale: true, done: true }]);
  assert.deepEqual(page.blocks, ["<p>Some text.</p>\n"]);
  page.send({ changes: [[4, 4, " more"]], length: 10, article: null });
  assert.deepEqual(page.blocks, ["<p>Some more text.</p>\n"]);
});

test("changes as plain data make the text the editor makes", () => {
  const doc = Text.of(["héllo wörld", "second line", "", "fourth"]);
  const first = ChangeSet.of([{ from: 0, to: 1, insert: "H" }, { from: 6, insert: "big\nnew " }], doc.length);
  const second = ChangeSet.of([{ from: 3, to: 20, insert: "" }, { from: 28, insert: "—" }], first.newLength);
  for (const changes of [first, first.compose(second), ChangeSet.empty(doc.length)]) {
    assert.equal(applyChanges(doc.toString(), changeList(changes)), changes.apply(doc).toString());
  }
});

test("the look's code and references reach every block, the list of links last", async () => {
  const page = await startWorker();
  const text = "[a](https://a.example)\n\n```\ncode\n```\n\nNote[^1].\n\n[^1]: A [b](https://b.example).\n";
  const code = { lineNumbers: true, macFrame: false };
  page.send({ text, article: null, look: { code, references: "References" } });
  const { blocks } = renderBlocks(text, {}, { article: null }, code);
  const lines = text.split("\n").length - 1;
  assert.deepEqual(page.blocks.slice(0, -1), blocks.map((b) => b.html));
  assert.match(page.blocks.at(-1), /^<section class="references">\n<h4>References<\/h4>\n<ol>\n<li>a: .*https:\/\/a\.example.*\n<li>b: /);
  assert.deepEqual([...page.ranges].slice(-2), [lines, lines]);
  // Another look renders anew: no list of links, plain code.
  page.send({ changes: [], length: text.length, article: null, look: { code: { lineNumbers: false, macFrame: false },
    references: null } });
  assert.deepEqual(page.blocks, renderBlocks(text, {}, { article: null }).blocks.map((b) => b.html));
});
