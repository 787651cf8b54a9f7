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
    ["insert/table", "[]", "| [Column] | Column |\n| --- | --- |\n| | |\n"],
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

// The block items on the lines a writer gives them.
test("block marks toggle, change over, or go on lines of their own", () => {
  // The inserted table with its first header cell selected.
  const table = "| [Column] | Column |\n| --- | --- |\n| | |";
  const cases = [
    // A heading's mark comes off again; another level becomes the menu's.
    ["format/heading", "## Title[] line", "Title[] line"],
    ["format/heading", "# Title[] line", "## Title[] line"],
    ["format/heading", "### [Title line]", "[## Title line]"],
    ["format/heading", "[]", "## []"],
    ["format/heading", "#hashtag[]", "## #hashtag[]"],
    // The caret stays in its place in the text, after a mark put where it stood.
    ["format/heading", "[]Title", "## []Title"],
    ["format/heading", "#[]## Title", "## []Title"],
    // Blank lines between headings stay blank; mixed levels all become the menu's.
    ["format/heading", "[# a\n\n## b]", "[## a\n\n## b]"],
    ["format/heading", "[## a\n\n## b]", "[a\n\nb]"],
    ["format/quote", "> quoted[]", "quoted[]"],
    ["format/quote", "[> a\n>\n> b]", "[a\n\nb]"],
    ["format/quote", "> > deep[]", "> deep[]"],
    ["format/quote", "[a\n\nb]", "[> a\n>\n> b]"],
    ["format/quote", "[> a\nb]", "[> > a\n> b]"],
    ["format/unordered-list", "- a[]", "a[]"],
    ["format/unordered-list", "[* a\n+ b]", "[a\nb]"],
    ["format/unordered-list", "  - nest[]ed", "  nest[]ed"],
    ["format/unordered-list", "[- a\nb]", "[- a\n- b]"],
    ["format/unordered-list", "[1. a\n2. b]", "[- a\n- b]"],
    ["format/unordered-list", "[a\n\nb]", "[- a\n\n- b]"],
    // A rule is no item.
    ["format/unordered-list", "---[]", "- ---[]"],
    ["format/ordered-list", "1. a[]", "a[]"],
    ["format/ordered-list", "[3) a\n4) b]", "[a\nb]"],
    ["format/ordered-list", "[- a\n- b\nc]", "[1. a\n2. b\n3. c]"],
    ["format/ordered-list", "[a\n\nb]", "[1. a\n\n2. b]"],
    // A table never splits the line it is asked for on.
    ["insert/table", "Some[] text", `Some text\n\n${table}\n`],
    ["insert/table", "Some [te]xt\nmore", `Some text\n\n${table}\n\nmore`],
    ["insert/table", "[Some text\n]more", `Some text\n\n${table}\n\nmore`],
    ["insert/table", "Some text\n\n[]\n\nmore", `Some text\n\n${table}\n\nmore`],
    ["insert/table", "Some text\n[]", `Some text\n\n${table}\n`],
    ["insert/table", "Some text[]\n\nmore", `Some text\n\n${table}\n\nmore`],
    ["insert/table", "a\n[]\nb", `a\n\n${table}\n\nb`],
  ];
  expectEdits(cases);
});

test("marks hug the words, and a selected address is the link's target", () => {
  const cases = [
    ["format/bold", "Some [text ]here", "Some **[text]** here"],
    ["format/italic", "Some[ text] here", "Some *[text]* here"],
    ["format/strikethrough", "[ both \n]", " ~~[both]~~ \n"],
    ["format/code", "a[   ]b", "a`[code]`   b"],
    // Blanks selected around bold words: the marks come off.
    ["format/bold", "Some[ **text** ]here", "Some [text] here"],
    ["format/link", "see [docs ]now", "see [docs]([https://]) now"],
    ["format/link", "[https://example.org]", "[[]](https://example.org)"],
    ["format/link", "go[ https://example.org/a?b=1#c ]now", "go [[]](https://example.org/a?b=1#c) now"],
    ["format/link", "[mailto:me@example.org]", "[[]](mailto:me@example.org)"],
    ["format/image", "[https://example.org/a.png]", "![[]](https://example.org/a.png)"],
    // Words are no address.
    ["format/link", "[example.org]", "[example.org]([https://])"],
    ["format/link", "[see https://example.org]", "[see https://example.org]([https://])"],
  ];
  expectEdits(cases);
});

test("ids that are no edit give none", () => {
  for (const id of ["file/save", "view/preview", "format/nothing", ""]) assert.equal(apply(id, "[x]"), null, id);
});
