// The preview's renderer, in a worker of its own so that typing never waits for it.
// Each message {text} is answered with what changed since the answer before, which the
// page has applied (messages are answered in order):
//   {start, deleteCount, inserted: [HTML of each new block], ranges, lines, done}
// ranges: an Int32Array of every block's source lines [from, to) in order; lines: the
// source's line count. A long new text (another article) is answered a slice at a time,
// so that the page shows its start soon and never takes in much at once: `done` marks
// the last answer to a message. A render that fails answers {error, done} and changes
// nothing.
import { BlockRendering } from "./block_rendering.js";
import { changedSpan } from "./preview_blocks.js";

// Characters of new text in one answer.
const SLICE = 32 * 1024;

let rendering = new BlockRendering();
let shown = []; // the HTML of each block the page shows

function answer(text) {
  const rendered = rendering.update(text, SLICE);
  const html = rendered.blocks.map((block) => block.html);
  const { start, deleteCount, insertCount } = changedSpan(shown, html);
  shown = html;
  const ranges = new Int32Array(rendered.blocks.length * 2);
  rendered.blocks.forEach((block, i) => ranges.set([block.from, block.to], 2 * i));
  self.postMessage({ start, deleteCount, inserted: html.slice(start, start + insertCount), ranges,
    lines: rendered.lines, done: rendered.whole }, [ranges.buffer]);
  return rendered.whole;
}

self.onmessage = ({ data }) => {
  try {
    while (!answer(data.text));
  } catch (error) {
    // What it kept may be half updated: the next text is rendered whole.
    rendering = new BlockRendering();
    self.postMessage({ error: String(error?.message ?? error), done: true });
  }
};
