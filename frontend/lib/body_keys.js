// The keys of the article's body beyond typing, as Markdown editors have them: Enter
// continues a list or a quote, Tab and Shift+Tab indent and outdent, Ctrl+F finds and
// Ctrl+H replaces. Typing and pasting stay plain otherwise.
import { Prec } from "@codemirror/state";
import { keymap } from "@codemirror/view";
import { indentLess, indentMore } from "@codemirror/commands";
import { indentUnit } from "@codemirror/language";
import { deleteMarkupBackward, insertNewlineContinueMarkupCommand } from "@codemirror/lang-markdown";
import { openSearchPanel, search, searchKeymap } from "@codemirror/search";

// Four columns: an item indented once is nested under "1. " as well as under "- ". (Tab
// indents by it.)
export const indentation = indentUnit.of("    ");

// A list item's indentation and, for an ordered one, its number.
const ITEM = /^([ \t]*)(?:[-*+]|(\d{1,9})[.)])(?:[ \t]|$)/;

// The number changes that make each ordered item on the selected lines of `state` that
// now starts a list nested in the item above it start at 1: a list that starts at
// another number cannot follow a line of text (Markdown reads "2. two" there as more
// of the item's text).
function renumberNested(state) {
  const changes = [];
  for (const range of state.selection.ranges) {
    const last = state.doc.lineAt(range.to).number;
    for (let n = state.doc.lineAt(range.from).number; n <= last; n += 1) {
      const line = state.doc.line(n);
      const item = ITEM.exec(line.text);
      if (n === 1 || !item?.[2] || item[2] === "1") continue;
      const parent = ITEM.exec(state.doc.line(n - 1).text);
      if (!parent || parent[1].length >= item[1].length) continue;
      const from = line.from + item[1].length;
      changes.push({ from, to: from + item[2].length, insert: "1" });
    }
  }
  return state.changes(changes);
}

// Tab: the lines indented, an ordered item that starts a nested list numbered 1, as
// one step.
function nest({ state, dispatch }) {
  return indentMore({
    state,
    dispatch(indented) {
      const renumbered = renumberNested(indented.state);
      if (renumbered.empty) return dispatch(indented);
      return dispatch(state.update({
        changes: indented.changes.compose(renumbered),
        selection: indented.state.selection.map(renumbered),
        scrollIntoView: true,
        userEvent: "input.indent",
      }));
    },
  });
}

// Enter continues a list or a quote with its next mark, and Enter on an empty item ends
// the list at once; Backspace right after a mark takes it off; Tab and Shift+Tab indent
// and outdent the lines (Escape, then Tab, moves on to the page's next field, as the
// editor does on its own).
export const markupKeymap = [
  { key: "Enter", run: insertNewlineContinueMarkupCommand({ nonTightLists: false }) },
  { key: "Backspace", run: deleteMarkupBackward },
  { key: "Tab", run: nest, shift: indentLess },
];

// Ctrl+H: the find panel with its replace field focused.
function openReplace(view) {
  openSearchPanel(view);
  const field = view.dom.querySelector(".cm-search [name=replace]");
  if (!field) return false;
  field.focus();
  field.select();
  return true;
}

// Find and replace: Ctrl+F, Ctrl+H, F3 or Ctrl+G for the next match (with Shift the one
// before), Escape to close.
const findKeymap = [
  ...searchKeymap.filter(({ key }) => ["Mod-f", "F3", "Mod-g", "Escape"].includes(key)),
  { key: "Mod-h", run: openReplace, scope: "editor search-panel", preventDefault: true },
];

// The body's keys, to stand before the editor's default ones, which they take over
// where both bind a key (Enter, Backspace, Escape). The find panel marks matches only
// in the lines in view and searches only when asked, so a long article costs what a
// short one does.
export const bodyKeys = [
  search(),
  indentation,
  Prec.high(keymap.of(markupKeymap)),
  keymap.of(findKeymap),
];
