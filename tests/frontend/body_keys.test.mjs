// The body's Enter, Backspace, Tab and Shift+Tab on Markdown lists and quotes, run as
// the editor runs a key's command. Needs --import ./import_map.mjs.
import { test } from "node:test";
import assert from "node:assert/strict";

import { EditorSelection, EditorState } from "@codemirror/state";
import { ensureSyntaxTree } from "@codemirror/language";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { indentation, markupKeymap } from "../../frontend/lib/body_keys.js";
import { renderMarkdown } from "../../frontend/lib/render.js";

const binding = (name) => markupKeymap.find(({ key }) => key === name);
const KEYS = {
  Enter: binding("Enter").run,
  Backspace: binding("Backspace").run,
  Tab: binding("Tab").run,
  "Shift+Tab": binding("Tab").shift,
};

// The text after `key` with the caret at "|" of `marked`, the caret marked likewise;
// null where the key is left to the editor's plain Enter or Backspace.
function press(key, marked) {
  const at = marked.indexOf("|");
  let state = EditorState.create({
    doc: marked.replace("|", ""),
    selection: EditorSelection.cursor(at),
    extensions: [markdown({ base: markdownLanguage }), indentation],
  });
  // The editor parses in slices of time as it is idle; a busy machine may have parsed
  // only part of the text when the state was made. The key's command reads the state's
  // whole tree.
  ensureSyntaxTree(state, state.doc.length, 5000);
  state = state.update({}).state;
  const handled = KEYS[key]({ state, dispatch: (transaction) => { state = transaction.state; } });
  if (!handled) return null;
  const text = state.doc.toString();
  const caret = state.selection.main.head;
  return `${text.slice(0, caret)}|${text.slice(caret)}`;
}

test("Enter continues a list or a quote, and an empty item ends the list", () => {
  const cases = [
    ["- item|", "- item\n- |"],
    ["* item|", "* item\n* |"],
    ["1. first|", "1. first\n2. |"],
    ["1. first|\n2. second", "1. first\n2. |\n3. second"],
    ["> quoted|", "> quoted\n> |"],
    ["- [ ] task|", "- [ ] task\n- [ ] |"],
    ["- a\n    - nested|", "- a\n    - nested\n    - |"],
    // An empty item ends the list, the second as well as a later one.
    ["- item\n- |", "- item\n|"],
    ["- a\n- b\n- |", "- a\n- b\n|"],
    ["1. first\n2. |", "1. first\n|"],
    // An empty nested item goes back to the list it is in.
    ["- a\n    - |", "- a\n- |"],
    // Outside lists and quotes Enter is the editor's own.
    ["plain|", null],
    ["- item\n|", null],
  ];
  for (const [before, after] of cases) assert.equal(press("Enter", before), after, JSON.stringify(before));
});

test("Backspace right after a mark takes it off", () => {
  const cases = [
    ["- |", "|"],
    ["> |", "|"],
    ["- it|em", null],
  ];
  for (const [before, after] of cases) assert.equal(press("Backspace", before), after, JSON.stringify(before));
});

test("Tab nests an item under the one before, Shift+Tab takes it back out", () => {
  const ul = (inner) => `<ul>\n<li>one\n${inner}</li>\n</ul>\n`;
  const ol = (inner) => `<ol>\n<li>one\n${inner}</li>\n</ol>\n`;
  const cases = [
    // [before, after Tab, its HTML, after Shift+Tab]
    ["- one\n- tw|o", "- one\n    - tw|o", ul("<ul>\n<li>two</li>\n</ul>\n"), "- one\n- tw|o"],
    ["- one\n|- two", "- one\n    |- two", ul("<ul>\n<li>two</li>\n</ul>\n"), "- one\n|- two"],
    // A nested numbered list starts at 1, or Markdown would read it as the item's text.
    ["1. one\n2. tw|o", "1. one\n    1. tw|o", ol("<ol>\n<li>two</li>\n</ol>\n"), "1. one\n1. tw|o"],
    ["1. one\n    1. two\n3. thr|ee", "1. one\n    1. two\n    3. thr|ee",
      ol("<ol>\n<li>two</li>\n<li>three</li>\n</ol>\n"), "1. one\n    1. two\n3. thr|ee"],
    ["- one\n2. tw|o", "- one\n    1. tw|o", ul("<ol>\n<li>two</li>\n</ol>\n"), "- one\n1. tw|o"],
    ["10. one\n11. tw|o", "10. one\n    1. tw|o", '<ol start="10">\n<li>one\n<ol>\n<li>two</li>\n</ol>\n</li>\n</ol>\n',
      "10. one\n1. tw|o"],
  ];
  for (const [before, nested, html, outdented] of cases) {
    assert.equal(press("Tab", before), nested, `Tab in ${JSON.stringify(before)}`);
    assert.equal(renderMarkdown(nested.replace("|", "")), html, `${JSON.stringify(nested)} rendered`);
    assert.equal(press("Shift+Tab", nested), outdented, `Shift+Tab in ${JSON.stringify(nested)}`);
  }
});
