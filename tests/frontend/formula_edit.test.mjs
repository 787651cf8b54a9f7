// Insert › Formula puts display math on lines of its own, with the caret inside, and the
// preview typesets what it puts there.
import { test } from "node:test";
import assert from "node:assert/strict";

import { editFor } from "../../frontend/lib/markdown_edit.js";
import { renderMarkdown } from "../../frontend/lib/render.js";

// The text after the menu's formula, with the selection marked [ and ] before and after.
function formula(marked) {
  const start = marked.indexOf("[");
  const end = marked.indexOf("]") - 1;
  const text = marked.replace("[", "").replace("]", "");
  const edit = editFor("insert/formula", text, start, end);
  const out = text.slice(0, edit.start) + edit.insert + text.slice(edit.end);
  const [a, b] = edit.select;
  return `${out.slice(0, a)}[${out.slice(a, b)}]${out.slice(b)}`;
}

test("a formula goes on lines of its own", () => {
  const cases = [
    ["Energy[]", "Energy\n$$\n[]\n$$"],
    // The line at the caret is kept whole.
    ["Ener[]gy", "Energy\n$$\n[]\n$$"],
    ["Energy[]\nnext", "Energy\n$$\n[]\n$$\nnext"],
    ["[]Energy", "Energy\n$$\n[]\n$$"],
    // A blank line takes it in its place.
    ["[]", "$$\n[]\n$$"],
    ["a\n[]\nb", "a\n$$\n[]\n$$\nb"],
    ["a\n  [] \nb", "a\n$$\n[]\n$$\nb"],
    // A selection becomes the formula.
    ["Energy [E = mc^2] here", "Energy\n$$\n[E = mc^2]\n$$\nhere"],
    ["Energy [E = mc^2]", "Energy\n$$\n[E = mc^2]\n$$"],
    ["  [x]", "$$\n[x]\n$$"],
    ["[E = mc^2\n]next", "$$\n[E = mc^2]\n$$\nnext"],
    ["a\n[x\ny]\nb", "a\n$$\n[x\ny]\n$$\nb"],
  ];
  for (const [before, after] of cases) assert.equal(formula(before), after, before);
});

test("the formula put in is typeset on its own", () => {
  const typed = formula("Energy[]").replace("[]", "E = mc^2");
  const html = renderMarkdown(typed);
  assert.match(html, /^<p>Energy<\/p>\n<span class="katex"><math [^>]*display="block"><semantics><mrow><mi>E<\/mi>/);
  assert.match(renderMarkdown(formula("Some [x^2] text").replace(/[[\]]/g, "")), /<p>Some<\/p>\n<span class="katex">.*<p>text<\/p>/s);
});
