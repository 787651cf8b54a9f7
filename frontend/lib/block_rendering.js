// The article's blocks kept from one rendering to the next, so that an edit renders again
// only the blocks around it: the same blocks, character for character, as rendering the
// whole text, at a cost that does not grow with the article.
//
// A top-level block that starts after the edit, at a line where the earlier rendering
// started one too, is parsed from there on as it was before: everything after it is kept.
// The part in between is rendered on its own, starting a few blocks before the edit (a
// line can change the block before it: a setext underline, a lazy continuation), and is
// taken only when it ends in the same blocks as before; else, and whenever a link
// definition may have come or gone there or a footnote is named there (footnotes are
// numbered through the whole text), the whole text is rendered again. The footnotes'
// block at the end is kept as it was when the part names none.
//
// A long new part (a new article, the first rendering) can be rendered a slice at a time,
// as if the text ended after the slice; the next update with the same text goes on from
// there. Links to definitions further on show only once the last slice is done.
import { PLAIN_CODE, renderBlocks } from "./render.js";

// Whole blocks rendered again before and after the edited lines.
const MARGIN = 3;

// The number of equal items at the start of two lists, and then at their end (not
// overlapping the start).
function commonEnds(a, b) {
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start += 1;
  let end = 0;
  while (end < a.length - start && end < b.length - start && a[a.length - 1 - end] === b[b.length - 1 - end]) end += 1;
  return [start, end];
}

// Where a slice of about `size` characters of `lines` from `start` on ends: after the next
// blank line (so that it tends to end between blocks), or at `end` if that comes first.
function sliceEnd(lines, start, end, size) {
  let at = start;
  for (let length = 0; at < end && length < size; at += 1) length += lines[at].length + 1;
  while (at < end && lines[at - 1] !== "") at += 1;
  return at;
}

const shifted = (block, by) => (by === 0 ? block : { from: block.from + by, to: block.to + by, html: block.html });

const sameBlock = (a, b) => a.from === b.from && a.to === b.to && a.html === b.html;

// Lines that may define a link or a footnote, or name a footnote ("[^note]", "^[inline]").
const hasDefinition = (lines) => lines.some((line) => line.includes("]:") || line.includes("[^") ||
  line.includes("^["));

// The footnotes' block, which stands last and has no lines of its own.
const isFootnotes = (block) => block?.from === block?.to;

export class BlockRendering {
  #preview; // the form of the HTML and of its code, as renderBlocks takes them
  #code;
  #text = null; // the text of the last update, and its lines
  #textLines = null;
  #lines = null; // the lines rendered (all of that text's, or up to the end of a slice)
  #blocks = []; // their blocks: {from, to, html}
  #references = {}; // their link definitions
  #definitionsMoved = false; // a slice made or unmade a link definition or named a footnote

  // `preview`: the preview's form of the HTML, or null; `code`: how fenced code is
  // drawn (see renderBlocks).
  constructor(preview = null, code = PLAIN_CODE) {
    this.#preview = preview;
    this.#code = code;
  }

  // The blocks of `text`, or of its first lines only when more than `slice` characters
  // would be rendered again (`whole` says which); and its line count as markdown-it counts
  // lines (a final newline starts none).
  update(text, slice = Infinity) {
    const lines = text === this.#text ? this.#textLines : text.split("\n");
    this.#text = text;
    this.#textLines = lines;
    const count = lines.length - (text === "" || text.endsWith("\n") ? 1 : 0);
    // markdown-it counts a lone "\r" as a line break too: such a text is rendered whole.
    if (text.includes("\r")) {
      this.#lines = null;
      this.#blocks = this.#rendered(text);
      return { blocks: this.#blocks, lines: count, whole: true };
    }
    const old = this.#lines ?? [];
    const [same, sameEnd] = commonEnds(old, lines);
    const end = sliceEnd(lines, same, lines.length - sameEnd, slice);
    const whole = end >= lines.length - sameEnd;
    const shown = whole ? lines : lines.slice(0, end);
    const blocks = whole
      ? (!this.#definitionsMoved && this.#updated(old, lines, same, sameEnd, count)) || this.#rendered(text)
      : this.#sliced(old, shown, same);
    this.#lines = shown;
    this.#blocks = blocks;
    return { blocks, lines: count, whole };
  }

  #render(text, references) {
    return renderBlocks(text, references, this.#preview, this.#code);
  }

  #rendered(text) {
    const { blocks, references } = this.#render(text);
    this.#references = references;
    this.#definitionsMoved = false;
    return blocks;
  }

  // The first of `blocks` to render again, and the line it starts at: MARGIN blocks
  // before the first changed line.
  static #start(blocks, same) {
    const touched = blocks.findIndex((block) => block.to > same);
    const first = Math.max(0, (touched < 0 ? blocks.length : touched) - MARGIN);
    return [first, first === 0 ? 0 : blocks[first].from];
  }

  // The blocks of `lines` (the text up to a slice's end) from those of the old lines.
  #sliced(old, lines, same) {
    const [first, from] = BlockRendering.#start(this.#blocks, same);
    const part = lines.slice(from);
    const known = hasDefinition(old.slice(from)) ? {} : this.#references;
    const { blocks, references } = this.#render(part.join("\n"), known);
    if (hasDefinition(part) || known !== this.#references) this.#definitionsMoved = true;
    this.#references = references;
    return this.#blocks.slice(0, first).concat(blocks.map((block) => shifted(block, from)));
  }

  // The blocks of the new lines (`count` of them as markdown-it counts) from those of the
  // old, or null when the whole text must be rendered again.
  #updated(old, lines, same, sameEnd, count) {
    // The footnotes' block stays last, as it was: the lines rendered again name none.
    const footnotes = isFootnotes(this.#blocks.at(-1)) ? this.#blocks.at(-1) : null;
    const blocks = footnotes ? this.#blocks.slice(0, -1) : this.#blocks;
    const shift = lines.length - old.length;
    const [first, from] = BlockRendering.#start(blocks, same);
    // The blocks kept after: from the MARGIN-th one that starts after the changed lines.
    const changedEnd = old.length - sameEnd;
    let last = blocks.findIndex((block) => block.from >= changedEnd);
    last = last < 0 ? blocks.length : last + MARGIN;
    const toEnd = last >= blocks.length;
    const to = toEnd ? lines.length : blocks[last].from + shift;
    // Text that makes or unmakes a link definition changes links anywhere, and one that
    // names a footnote changes the numbers of those after it.
    const part = lines.slice(from, to);
    if (hasDefinition(part) || hasDefinition(old.slice(from, to - shift))) return null;
    const rendered = this.#render(part.join("\n"), this.#references).blocks.map((block) => shifted(block, from));
    if (!toEnd) {
      // The part must end in the blocks that the old rendering had before `last`.
      const expected = blocks.slice(Math.max(first, last - 2), last).map((block) => shifted(block, shift));
      const ending = rendered.slice(-expected.length);
      const same = expected.length === 2 && ending.length === 2 && ending.every((b, i) => sameBlock(b, expected[i]));
      if (!same) return null;
    }
    const updated = blocks.slice(0, first).concat(rendered, blocks.slice(last).map((block) => shifted(block, shift)));
    return footnotes ? updated.concat({ from: count, to: count, html: footnotes.html }) : updated;
  }
}
