// Rendering again only the blocks around an edit gives what rendering the whole text
// gives, whatever the edit does to the blocks after it or before it.
import { test } from "node:test";
import assert from "node:assert/strict";

import { BlockRendering } from "../../frontend/lib/block_rendering.js";
import { renderBlocks } from "../../frontend/lib/render.js";

const paragraphs = (count) => Array.from({ length: count }, (_, n) => `Paragraph ${n} with *some* words.`);

function assertRendersAsWhole(rendering, text, what, preview = null) {
  const { blocks, lines } = rendering.update(text);
  assert.deepEqual(blocks, renderBlocks(text, {}, preview).blocks, what);
  assert.equal(lines, text === "" ? 0 : text.replace(/\n$/, "").split("\n").length, what);
}

// Each edit turns the text before into the text after, which reaches beyond the lines it
// touches.
test("edits that change the blocks around them", () => {
  const body = paragraphs(12).join("\n\n");
  const cases = [
    ["a fence opened mid-way takes in everything after it", body, body.replace("Paragraph 5", "```\nParagraph 5")],
    ["and closing it gives the paragraphs back", body.replace("Paragraph 5", "```\nParagraph 5"), body],
    ["a setext underline makes the line before a heading", body,
      body.replace("Paragraph 6 with *some* words.", "Paragraph 6 with *some* words.\n======")],
    ["a lazy line joins the quote before it", body.replace("Paragraph 3", "> Paragraph 3"),
      body.replace("Paragraph 3", "> Paragraph 3").replace("\n\nParagraph 4", "\nParagraph 4")],
    ["a blank line inside a list loosens all of it", "- a\n- b\n- c\n\n" + body, "- a\n\n- b\n- c\n\n" + body],
    ["a definition added at the end links a label at the start", `[Site][s] first.\n\n${body}`,
      `[Site][s] first.\n\n${body}\n\n[s]: https://example.org`],
    ["a line before a definition taken away makes it one",
      `[Site][s] first.\n\n${body}\n\nText\n[s]: https://example.org`,
      `[Site][s] first.\n\n${body}\n\n[s]: https://example.org`],
    ["a table's delimiter row turns two lines into a table", `${body}\n\n| A | B |\n`,
      `${body}\n\n| A | B |\n| - | - |\n`],
    ["every line taken away", body, ""],
    ["text typed at the start", "", "# Title\n\nWords."],
    ["a lone carriage return is a line break too", body, body.replace("\n\nParagraph 7", "\r\rParagraph 7")],
    // Footnotes are numbered through the whole text and gather at its end.
    ["a footnote named before the others takes their numbers", `${body}\n\nA[^a] and B[^b].\n\n[^a]: x\n[^b]: y`,
      `${body.replace("Paragraph 3", "Paragraph 3[^b]")}\n\nA[^a] and B[^b].\n\n[^a]: x\n[^b]: y`],
    ["and one named again links back twice", `A[^a].\n\n${body}\n\n[^a]: x`,
      `A[^a].\n\n${body.replace("Paragraph 8", "Paragraph 8[^a]")}\n\n[^a]: x`],
    ["an edit at the end keeps the footnotes last", `A[^a].\n\n${body}\n\n[^a]: x`,
      `A[^a].\n\n${body}\n\n[^a]: x\n\nMore at the end.\n\nAnd more.\n`],
    ["the last line break taken away", `A[^a].\n\n[^a]: x\n\n${body}\n`, `A[^a].\n\n[^a]: x\n\n${body}`],
    ["a definition's lazy line", `A[^a].\n\n[^a]: x\n\n${body}`, `A[^a].\n\n[^a]: x\ny\n\n${body}`],
    ["an inline footnote", body, body.replace("Paragraph 9", "Paragraph ^[inline] 9")],
    // Display math runs to its closing line, like a fence.
    ["display math opened mid-way", body, body.replace("Paragraph 5", "$$\nParagraph 5")],
    ["and closed", body.replace("Paragraph 5", "$$\nParagraph 5"), body.replace("Paragraph 5", "$$\nx\n$$\nParagraph 5")],
    ["a task item", `- [ ] a\n- b\n\n${body}`, `- [ ] a\n- [x] b\n\n${body}`],
  ];
  for (const [what, before, after] of cases) {
    const rendering = new BlockRendering();
    assertRendersAsWhole(rendering, before, what);
    assertRendersAsWhole(rendering, after, what);
  }
});

test("an edit renders only the blocks around it again", () => {
  const rendering = new BlockRendering();
  const text = paragraphs(50).join("\n\n");
  const before = rendering.update(text).blocks;
  const after = rendering.update(text.replace("Paragraph 40 with", "Paragraph 40 now with\n\nmore")).blocks;
  assert.equal(after.length, 51);
  // The blocks well before and after it are the very ones kept (those after moved down).
  for (let i = 0; i < 36; i++) assert.equal(after[i], before[i], `block ${i}`);
  assert.equal(after[50].html, before[49].html);
  assert.deepEqual([after[50].from, after[50].to], [before[49].from + 2, before[49].to + 2]);
});

test("an edit far from the footnotes keeps them, and them last", () => {
  const rendering = new BlockRendering();
  const text = `Named[^n] first.\n\n${paragraphs(50).join("\n\n")}\n\n[^n]: The note.\n`;
  const before = rendering.update(text).blocks;
  const edited = text.replace("Paragraph 40 with", "Paragraph 40 now with\n\nmore");
  const after = rendering.update(edited).blocks;
  assert.deepEqual(after, renderBlocks(edited).blocks);
  assert.equal(after[0], before[0]);
  assert.equal(after.at(-1).html, before.at(-1).html);
  assert.match(after.at(-1).html, /<section class="footnotes">/);
  const lines = edited.split("\n").length - 1;
  assert.deepEqual([after.at(-1).from, after.at(-1).to], [lines, lines]);
});

test("the preview's form is rendered by the blocks as by the whole", () => {
  const preview = { article: "notes/post.md" };
  const rendering = new BlockRendering(preview);
  const text = `![a](images/a.png)\n\n$x^2$ and[^1]\n\n${paragraphs(20).join("\n\n")}\n\n[^1]: $y$\n`;
  assertRendersAsWhole(rendering, text, "whole", preview);
  assertRendersAsWhole(rendering, text.replace("Paragraph 15", "![b](../b.png) Paragraph 15"), "edited", preview);
  assert.match(rendering.update(text).blocks[0].html, /src="postwren-image:/);
});

// Random edits of a text that has a bit of every block, each checked against rendering
// the whole: a fixed seed, so that a failure comes back the same.
test("random edits render as the whole text does", () => {
  let seed = 7;
  const random = (n) => {
    seed = (seed * 48271) % 2147483647;
    return seed % n;
  };
  const pieces = ["x", " ", "\n", "\n\n", "```", "\n```\n", "- ", "1. ", "> ", "===", "---", "    ", "|",
    "| a | b |\n| - | - |\n", "*", "`", "[a]", "[a]: https://x.org\n", "# ", "\t", "<b>", "\\", "~~",
    "$", "$$\n", "[^1]", "[^2]", "[^1]: note\n", "^[x]", "- [ ] ", "[x] "];
  let text = ["# Title", "Intro with [a link](https://example.org) and `code`.", "- one\n- two\n  - nested",
    "> quoted\n> more", "```\nfenced\n```", "| A | B |\n| - | - |\n| 1 | 2 |", ...paragraphs(6), "Setext\n---",
    "    indented code", "1. first\n2. second", "A note[^1] and $x^2$ in a line.", "$$\nE = mc^2\n$$",
    "- [ ] to do\n- [x] done", "[^1]: The note,\n    in two lines."].join("\n\n");
  const rendering = new BlockRendering();
  rendering.update(text);
  for (let step = 0; step < 800; step++) {
    const at = random(text.length + 1);
    text = random(3) === 0
      ? text.slice(0, at) + text.slice(at + 1 + random(20))
      : text.slice(0, at) + pieces[random(pieces.length)] + text.slice(at);
    assertRendersAsWhole(rendering, text, `step ${step}: ${JSON.stringify(text)}`);
  }
});

// A long new text comes a slice at a time, each taking in no more than about a slice of
// new text, and the last one gives the blocks of the whole text.
test("a long new text is rendered a slice at a time", () => {
  const first = paragraphs(300).join("\n\n");
  const cases = [
    ["the first rendering", "", first],
    ["another article, defining a link half-way", first,
      `[Site][s] first.\n\n${paragraphs(200).join("\n\n")}\n\n[s]: https://example.org\n\n${first}`],
    ["one whose definitions no longer hold", `${first}\n\n[s]: https://example.org`,
      `[Site][s] first.\n\n${paragraphs(200).join("\n\n")}`],
  ];
  for (const [what, before, after] of cases) {
    const rendering = new BlockRendering();
    rendering.update(before);
    let answer;
    let slices = 0;
    let shownLines = 0;
    do {
      answer = rendering.update(after, 1000);
      slices += 1;
      const lines = answer.blocks.at(-1)?.to ?? 0;
      assert.ok(answer.whole || lines - shownLines < 100, `${what}: ${lines - shownLines} new lines in a slice`);
      shownLines = lines;
    } while (!answer.whole && slices < 1000);
    assert.ok(slices > 5, `${what}: ${slices} slices`);
    assert.deepEqual(answer.blocks, renderBlocks(after).blocks, what);
  }
  // A short edit needs no slices.
  const rendering = new BlockRendering();
  rendering.update(first);
  assert.equal(rendering.update(first.replace("Paragraph 100 ", "Paragraph 100 now "), 1000).whole, true);
});
