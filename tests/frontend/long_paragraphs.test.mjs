// The editor's highlighting reads the inline marks of paragraphs up to a length, and
// leaves those of an overlong one (a line of a megabyte) unread.
import { test } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";

import { LONGEST_HIGHLIGHTED, plainLongParagraphs } from "../../frontend/lib/long_paragraphs.js";

register(new URL("./page_imports.mjs", import.meta.url));
const { parser } = await import("@lezer/markdown");
const { GFM } = await import("@lezer/markdown");

const highlighted = parser.configure([GFM, plainLongParagraphs]);

// The names of the inline marks the parser finds in `text`.
function marks(text) {
  const found = [];
  highlighted.parse(text).iterate({
    enter: (node) => {
      if (["Emphasis", "StrongEmphasis", "Link", "InlineCode", "Strikethrough"].includes(node.name)) {
        found.push(node.name);
      }
    },
  });
  return found;
}

test("overlong paragraphs lose their inline marks, the others keep theirs", () => {
  const sentence = "Some *emphasis*, a [link](https://example.org) and `code`. ";
  const repeated = (length) => sentence.repeat(Math.ceil(length / sentence.length)).slice(0, length);
  const short = repeated(LONGEST_HIGHLIGHTED - 100);
  const long = repeated(LONGEST_HIGHLIGHTED + 100);
  assert.ok(marks(short).length > 100);
  assert.deepEqual(marks(long), []);
  // Only the long one of two paragraphs.
  assert.deepEqual(marks(`${long}\n\nA *short* one.\n\n# A \`heading\``), ["Emphasis", "InlineCode"]);
  // The blocks around it are still read.
  const tree = highlighted.parse(`# Title\n\n${long}\n\n- item`);
  const blocks = [];
  tree.iterate({ enter: (node) => { if (node.node.parent?.name === "Document") blocks.push(node.name); } });
  assert.deepEqual(blocks, ["ATXHeading1", "Paragraph", "BulletList"]);
});

