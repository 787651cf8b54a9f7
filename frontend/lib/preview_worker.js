// The preview's renderer, in a worker of its own so that typing never waits for it. It
// keeps the article's text, which the page hands it whole ({text, article, look}) when an
// article opens, and after that as the editor's changes since the message before
// ({changes, length, article, look}; lib/kept_text.js); `article`: the article's
// workspace path, against which its images are found (null for none); `look`: {code,
// references}: how fenced code is drawn (see renderBlocks), and the heading of the
// list of the article's links at its end, null for no list.
//
// Each message is answered with what changed since the answer before, which the page has
// applied (messages are answered in order):
//   {start, deleteCount, inserted: [HTML of each new block], ranges, lines, done}
// ranges: an Int32Array of every block's source lines [from, to) in order; lines: the
// source's line count. The list of links, once the whole text is rendered, is one last
// block of no lines, after the footnotes. A long new text (another article) is answered
// a slice at a time, so that the page shows its start soon and never takes in much at
// once: `done` marks the last answer to a message. Changes to a text of another length
// than the one kept are answered {stale, done}: the page sends the whole text. A render
// that fails answers {error, done} and changes nothing.
import { BlockRendering } from "./block_rendering.js";
import { referencesHtml } from "./citations.js";
import { KeptText } from "./kept_text.js";
import { changedSpan } from "./preview_blocks.js";
import { PLAIN_CODE } from "./render.js";

// Characters of new text in one answer.
const SLICE = 32 * 1024;

const kept = new KeptText();
let text = null;
let article = null;
let look = { code: PLAIN_CODE, references: null };
let rendering = new BlockRendering({ article }, look.code);
let shown = []; // the HTML of each block the page shows

const sameLook = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// The rendered blocks, with the list of links last once the whole text is in them.
function withReferences({ blocks, lines, whole }) {
  if (!whole || look.references === null) return blocks;
  const references = referencesHtml(blocks.map((block) => block.html).join(""), look.references);
  return references ? [...blocks, { from: lines, to: lines, html: references }] : blocks;
}

function answer() {
  const rendered = rendering.update(text, SLICE);
  rendered.blocks = withReferences(rendered);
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
  text = kept.take(data);
  if (text === null) {
    self.postMessage({ stale: true, done: true });
    return;
  }
  try {
    // The images of another article are found elsewhere, and another look changes every
    // block: all of it is rendered anew.
    const nextLook = data.look ?? look;
    if (data.article !== article || !sameLook(nextLook, look)) {
      article = data.article;
      look = nextLook;
      rendering = new BlockRendering({ article }, look.code);
    }
    while (!answer());
  } catch (error) {
    // What it kept may be half updated: the next text is rendered whole.
    rendering = new BlockRendering({ article }, look.code);
    self.postMessage({ error: String(error?.message ?? error), done: true });
  }
};
