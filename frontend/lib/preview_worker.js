// The preview's renderer, in a worker of its own so that typing never waits for it. It
// keeps the article's text, which the page hands it whole ({text, article}) when an
// article opens, and after that as the editor's changes since the message before
// ({changes, length, article}: changes [from, to, inserted text] in order, at positions of
// the text before them, whose length was `length`); `article`: the article's workspace
// path, against which its images are found (null for none).
//
// Each message is answered with what changed since the answer before, which the page has
// applied (messages are answered in order):
//   {start, deleteCount, inserted: [HTML of each new block], ranges, lines, done}
// ranges: an Int32Array of every block's source lines [from, to) in order; lines: the
// source's line count. A long new text (another article) is answered a slice at a time,
// so that the page shows its start soon and never takes in much at once: `done` marks
// the last answer to a message. Changes to a text of another length than the one kept
// are answered {stale, done}: the page sends the whole text. A render that fails answers
// {error, done} and changes nothing.
import { BlockRendering } from "./block_rendering.js";
import { changedSpan } from "./preview_blocks.js";
import { applyChanges } from "./text_changes.js";

// Characters of new text in one answer.
const SLICE = 32 * 1024;

let text = null;
let article = null;
let rendering = new BlockRendering({ article });
let shown = []; // the HTML of each block the page shows

function answer() {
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
  if (data.text === undefined && data.length !== text?.length) {
    self.postMessage({ stale: true, done: true });
    return;
  }
  text = data.text ?? applyChanges(text, data.changes);
  try {
    // The images of another article are found elsewhere: all of it is rendered anew.
    if (data.article !== article) {
      article = data.article;
      rendering = new BlockRendering({ article });
    }
    while (!answer());
  } catch (error) {
    // What it kept may be half updated: the next text is rendered whole.
    rendering = new BlockRendering({ article });
    self.postMessage({ error: String(error?.message ?? error), done: true });
  }
};
