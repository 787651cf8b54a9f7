// The menu's formatting and insert commands as edits of the editor's text.
import { test } from "node:test";
import assert from "node:assert/strict";

import { editFor } from "../../frontend/lib/markdown_edit.js";

// Applies the edit and marks the selection afterwards with [ and ].
function apply(id, marked) {
  const start = marked.indexOf("[");
  const end = marked.indexOf("]") - 1;
  const text = marked.replace("[", "").replace("]", "");
  const edit = editFor(id, text, start, end, new Date(2026, 11, 5, 9, 7));
  if (!edit) return null;
  const out = text.slice(0, edit.start) + edit.insert + text.slice(edit.end);
  const [a, b] = edit.select;
  return `${out.slice(0, a)}[${out.slice(a, b)}]${out.slice(b)}`;
}

// Each case: [menu id, text with the selection marked, the outcome marked likewise].
function expectEdits(cases) {
  for (const [id, before, after] of cases) assert.equal(apply(id, before), after, `${id} on ${JSON.stringify(before)}`);
}

test("edits of the selection", () => {
  const cases = [
    ["format/bold", "say [hi] now", "say **[hi]** now"],
    ["format/bold", "say [] now", "say **[bold]** now"],
    ["format/italic", "[x]", "*[x]*"],
    ["format/strikethrough", "[x]", "~~[x]~~"],
    ["format/code", "a [b] c", "a `[b]` c"],
    ["format/heading", "one\ntw[o]\nthree", "one\n[## two]\nthree"],
    ["format/quote", "[a\nb]", "[> a\n> b]"],
    // A selection that ends at the start of a line leaves that line alone.
    ["format/unordered-list", "[a\nb\n]c", "[- a\n- b]\nc"],
    ["format/ordered-list", "[a\nb]", "[1. a\n2. b]"],
    ["format/link", "see [docs]", "see [docs]([https://])"],
    ["format/image", "[]", "![image]([https://])"],
    // A rule always follows a blank line: right under a line of text it would make that
    // line a heading.
    ["insert/horizontal-rule", "text[]", "text\n\n---\n[]"],
    ["insert/horizontal-rule", "text\n[]", "text\n\n---\n[]"],
    ["insert/horizontal-rule", "te[xt] more", "te\n\n---\n[] more"],
    ["insert/horizontal-rule", "text\n\n[]", "text\n\n---\n[]"],
    ["insert/horizontal-rule", "text\n \t\n[]", "text\n \t\n---\n[]"],
    ["insert/horizontal-rule", "[]text", "---\n[]text"],
    ["insert/table", "[]", "| Column | Column |\n| --- | --- |\n| | |\n[]"],
    ["insert/datetime", "at [] ok", "at 2026-12-05 09:07[] ok"],
  ];
  expectEdits(cases);
});

test("marks around the selection come off again", () => {
  const cases = [
    // Italics taken off, whether the marks are selected or only the text between them.
    ["format/italic", "a *[x]* b", "a [x] b"],
    ["format/italic", "a [*x*] b", "a [x] b"],
    ["format/bold", "[**x**]", "[x]"],
    ["format/bold", "**[x]**", "[x]"],
    ["format/strikethrough", "~~[x]~~", "[x]"],
    ["format/code", "`[x]`", "[x]"],
    // Bold is no italics, and the other way round: the marks add up.
    ["format/italic", "**[x]**", "***[x]***"],
    ["format/bold", "*[x]*", "***[x]***"],
    ["format/italic", "***[x]***", "**[x]**"],
    ["format/bold", "***[x]***", "*[x]*"],
    ["format/bold", "[*x*]", "***[x]***"],
    // Pressed twice on nothing: the placeholder comes and goes.
    ["format/bold", "**[bold]**", "[bold]"],
    // One mark on one side only is no pair.
    ["format/italic", "*[x] b", "**[x]* b"],
  ];
  expectEdits(cases);
});

test("ids that are no edit give none", () => {
  for (const id of ["file/save", "view/preview", "format/nothing", ""]) assert.equal(apply(id, "[x]"), null, id);
});
