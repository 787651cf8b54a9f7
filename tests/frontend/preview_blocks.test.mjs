// The preview's blocks: which ones a change replaces, what the worker answers, and where a
// source line is in the preview and back.
import { test } from "node:test";
import assert from "node:assert/strict";

import { changedSpan, lineAtOffset, offsetOfLine } from "../../frontend/lib/preview_blocks.js";
import { renderBlocks } from "../../frontend/lib/render.js";

test("only the blocks between the unchanged start and end are replaced", () => {
  const cases = [
    [[], [], { start: 0, deleteCount: 0, insertCount: 0 }],
    [[], ["a", "b"], { start: 0, deleteCount: 0, insertCount: 2 }],
    [["a", "b"], [], { start: 0, deleteCount: 2, insertCount: 0 }],
    [["a", "b", "c"], ["a", "B", "c"], { start: 1, deleteCount: 1, insertCount: 1 }],
    [["a", "b", "c"], ["a", "b", "x", "c"], { start: 2, deleteCount: 0, insertCount: 1 }],
    [["a", "b", "c"], ["a", "c"], { start: 1, deleteCount: 1, insertCount: 0 }],
    // Repeated blocks: the unchanged end never overlaps the unchanged start.
    [["x", "x"], ["x", "x", "x"], { start: 2, deleteCount: 0, insertCount: 1 }],
    [["x", "x", "x"], ["x"], { start: 1, deleteCount: 2, insertCount: 0 }],
    [["a", "b"], ["c", "d"], { start: 0, deleteCount: 2, insertCount: 2 }],
  ];
  for (const [before, after, span] of cases) {
    assert.deepEqual(changedSpan(before, after), span, JSON.stringify([before, after]));
  }
});

// The worker module as the page talks to it: each answer, applied to what the page shows,
// gives the blocks of the text sent, and names only the blocks that changed.
test("the worker's answers, applied in order, keep the preview equal to a full render", async () => {
  const answers = [];
  globalThis.self = { postMessage: (message) => answers.push(message) };
  await import("../../frontend/lib/preview_worker.js");
  const send = (text) => {
    self.onmessage({ data: { text } });
    return answers.at(-1);
  };
  const paragraphs = Array.from({ length: 40 }, (_, n) => `Paragraph ${n}.`);
  const withHeading = paragraphs.map((p, n) => (n === 20 ? `${p} More words.\n\n# New heading` : p));
  const edits = [
    paragraphs.join("\n\n"),
    paragraphs.map((p, n) => (n === 20 ? `${p} More words.` : p)).join("\n\n"),
    withHeading.join("\n\n"),
    withHeading.slice(1).join("\n\n"), // every line moves up two
    "",
  ];
  let shown = [];
  const replaced = [];
  for (const text of edits) {
    const { start, deleteCount, inserted, ranges, lines } = send(text);
    shown = [...shown.slice(0, start), ...inserted, ...shown.slice(start + deleteCount)];
    replaced.push(inserted.length);
    const { blocks } = renderBlocks(text);
    assert.deepEqual(shown, blocks.map((b) => b.html));
    assert.deepEqual([...ranges], blocks.flatMap((b) => [b.from, b.to]));
    assert.equal(lines, text ? text.split("\n").length : 0);
  }
  assert.deepEqual(replaced, [40, 1, 1, 0, 0]);
  assert.deepEqual(send("[x](javascript:alert(1))").inserted, ["<p>[x](javascript:alert(1))</p>\n"]);
  delete globalThis.self;
});

// Three blocks: lines [0, 2) at 10–50 px, [3, 4) at 70–90 px, [6, 10) at 100–180 px, in a
// preview 200 px high, of a source of 12 lines.
const ranges = new Int32Array([0, 2, 3, 4, 6, 10]);
const boxes = [{ top: 10, bottom: 50 }, { top: 70, bottom: 90 }, { top: 100, bottom: 180 }];
const box = (i) => boxes[i];

test("a source line is found in the preview by its block, and back", () => {
  const cases = [
    [0, 10], // the first line at its block's top
    [1, 30], // halfway through the first block
    [2, 50], // the blank line after it, at the start of the gap
    [2.5, 60], // halfway through the gap
    [3, 70],
    [5, 95], // between the second and the third block
    [8, 140],
    [10, 180],
    [11, 190], // after the last block, on the way to the end
    [12, 200], // the source's end is the preview's end
  ];
  for (const [line, offset] of cases) {
    assert.equal(offsetOfLine(ranges, box, 200, 12, line), offset, `line ${line}`);
    assert.equal(lineAtOffset(ranges, box, 200, 12, offset), line, `offset ${offset}`);
  }
  // Past either end, the nearest end.
  assert.equal(offsetOfLine(ranges, box, 200, 12, 40), 200);
  assert.equal(lineAtOffset(ranges, box, 200, 12, 500), 12);
  assert.equal(lineAtOffset(ranges, box, 200, 12, 5), 0);
  assert.equal(offsetOfLine(new Int32Array([2, 3]), () => ({ top: 20, bottom: 40 }), 60, 3, 1), 10);
  // An empty preview spreads the source over its height.
  assert.equal(offsetOfLine(new Int32Array(0), box, 200, 10, 5), 100);
  assert.equal(lineAtOffset(new Int32Array(0), box, 200, 10, 50), 2.5);
});

test("a thousand blocks are searched, not walked", () => {
  const count = 1000;
  const many = Int32Array.from({ length: count * 2 }, (_, i) => i); // block i: lines [2i, 2i + 1)
  let reads = 0;
  const counted = (i) => {
    reads += 1;
    return { top: i * 20, bottom: i * 20 + 10 };
  };
  assert.equal(offsetOfLine(many, counted, count * 20, count * 2, 1500), 750 * 20);
  assert.equal(lineAtOffset(many, counted, count * 20, count * 2, 750 * 20), 1500);
  assert.ok(reads < 40, `${reads} blocks measured`);
});
