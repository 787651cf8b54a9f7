// The article body's editor: CodeMirror, which draws only the lines in view, so that a
// key costs the same in a short note and in a book chapter. It offers the page what a
// <textarea> did: the text, edits on one undo history (Edit › Undo/Redo and the menu's
// edits), the selection, focus, changes, and its scroll position by source line for the
// preview.
import { Compartment, EditorSelection, EditorState, StateEffect, StateField, Transaction } from "@codemirror/state";
import { EditorView, drawSelection, keymap } from "@codemirror/view";
import {
  defaultKeymap, history, historyKeymap, invertedEffects, isolateHistory, redo, undo,
} from "@codemirror/commands";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { tags } from "@lezer/highlight";
import { bodyKeys } from "../lib/body_keys.js";
import { onLanguageChange, t } from "../lib/i18n.js";
import { plainLongParagraphs } from "../lib/long_paragraphs.js";
import { textChange, utf8Length } from "../lib/text_change.js";

// The page's own colours (style.css), which follow its light or dark appearance.
const theme = EditorView.theme({
  "&": {
    color: "var(--text)", backgroundColor: "var(--surface)", border: "1px solid var(--line)", borderRadius: "6px",
  },
  "&.cm-focused": { outline: "2px solid var(--accent)", outlineOffset: "1px" },
  ".cm-scroller": { fontFamily: "ui-monospace, monospace", fontSize: "14px", lineHeight: "1.5" },
  // A flex item sized from nothing, not from its text: else each key makes the webview
  // measure the widest and narrowest the text could be laid out, which in a line of a
  // megabyte (some ten thousand characters of it drawn) costs four times the layout.
  ".cm-content": { padding: "10px 0", caretColor: "var(--text)", flexBasis: "0", minWidth: "0" },
  ".cm-line": { padding: "0 10px" },
  ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--text)" },
  [["&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground", ".cm-selectionBackground",
    ".cm-content ::selection"].join(", ")]: { backgroundColor: "color-mix(in srgb, var(--accent) 30%, transparent)" },
  // The find and replace panel, in the page's fields and buttons.
  ".cm-panels": { backgroundColor: "var(--panel)", color: "var(--text)", borderRadius: "0 0 6px 6px" },
  ".cm-panels-bottom": { borderTop: "1px solid var(--line)" },
  ".cm-panel.cm-search": { padding: "6px 28px 6px 10px", fontSize: "13px" },
  ".cm-panel.cm-search label": { fontSize: "13px", color: "var(--muted)" },
  ".cm-panel.cm-search [name=close]": { color: "var(--muted)", fontSize: "16px", top: "4px", right: "8px" },
  // "all" selects every match at once, where the body keeps one selection.
  ".cm-panel.cm-search [name=select]": { display: "none" },
  ".cm-textfield": { fontSize: "13px", color: "var(--text)", backgroundColor: "var(--surface)",
    border: "1px solid var(--line)", borderRadius: "6px", padding: "3px 6px" },
  ".cm-button": { fontSize: "13px", color: "var(--accent)", backgroundImage: "none", backgroundColor: "transparent",
    border: "1px solid var(--accent)", borderRadius: "6px", padding: "3px 10px" },
  ".cm-button:active": { backgroundImage: "none", backgroundColor: "color-mix(in srgb, var(--accent) 20%, transparent)" },
  ".cm-searchMatch": { backgroundColor: "color-mix(in srgb, var(--warn) 25%, transparent)" },
  ".cm-searchMatch-selected": { backgroundColor: "color-mix(in srgb, var(--accent) 45%, transparent)" },
});

// Light highlighting: headings, emphasis, code and links stand out; the marks that make
// them step back.
const highlighting = HighlightStyle.define([
  { tag: [tags.heading, tags.heading1, tags.heading2, tags.heading3, tags.heading4, tags.heading5, tags.heading6],
    fontWeight: "bold", color: "var(--accent)" },
  { tag: tags.emphasis, fontStyle: "italic" },
  { tag: tags.strong, fontWeight: "bold" },
  { tag: tags.strikethrough, textDecoration: "line-through" },
  { tag: tags.monospace, color: "light-dark(#8a4b08, #e5b56b)" },
  { tag: [tags.link, tags.url], color: "var(--accent)" },
  { tag: [tags.processingInstruction, tags.labelName, tags.contentSeparator, tags.quote], color: "var(--muted)" },
]);

// The words CodeMirror writes itself, in its find and replace panel and in what it
// announces to a screen reader, by the keys of the page's texts. "$" is its placeholder.
const PHRASES = {
  "Find": "search.find",
  "Replace": "search.replace",
  "next": "search.next",
  "previous": "search.previous",
  "match case": "search.matchCase",
  "regexp": "search.regexp",
  "by word": "search.byWord",
  "replace": "search.replaceOne",
  "replace all": "search.replaceAll",
  "close": "search.close",
  "current match": "search.currentMatch",
  "on line": "search.onLine",
  "replaced match on line $": "search.replacedOnLine",
  "replaced $ matches": "search.replacedCount",
};

// In a compartment of its own, for a change of the language to replace; a panel open
// then keeps its words until it opens again.
const phrasing = new Compartment();
const phrases = () => EditorState.phrases.of(
  Object.fromEntries(Object.entries(PHRASES).map(([phrase, key]) => [phrase, t(key)])));

// The front-matter fields that an edit of the body brought in with it (taking a file
// in, restoring a kept text): {before, after}. Undo and redo carry them back and forth
// with the body, as one step.
const fieldsChanged = StateEffect.define();
const fieldsUndo = invertedEffects.of((tr) => tr.effects
  .filter((effect) => effect.is(fieldsChanged))
  .map(({ value }) => fieldsChanged.of({ before: value.after, after: value.before })));

// The text's length in UTF-8 bytes, as the disk and the recovery copy count it; an edit
// that would take it past `maxBytes` is not made (`refused` says so).
function byteBound(maxBytes, refused) {
  const bytesChanged = (tr) => {
    let delta = 0;
    tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
      delta += utf8Length(inserted.toString()) - utf8Length(tr.startState.sliceDoc(fromA, toA));
    });
    return delta;
  };
  const bytes = StateField.define({
    create: (state) => utf8Length(state.doc.toString()),
    update: (value, tr) => (tr.docChanged ? value + bytesChanged(tr) : value),
  });
  const filter = EditorState.transactionFilter.of((tr) => {
    if (!tr.docChanged || tr.startState.field(bytes) + bytesChanged(tr) <= maxBytes) return tr;
    refused();
    return [];
  });
  return [bytes, filter];
}

function extensions({ label, changed, fields, maxBytes, refused }) {
  return [
    history(),
    fieldsUndo,
    byteBound(maxBytes, refused),
    drawSelection(),
    bodyKeys,
    keymap.of([...defaultKeymap, ...historyKeymap]),
    // The GitHub flavour, as markdown-it renders tables and strikethrough; typing and
    // pasting do what they do in a plain text field (no links made of pasted
    // addresses, no closing tags typed for the writer). Its Enter and Backspace are
    // among the body's keys. Overlong paragraphs go without their inline marks.
    markdown({ base: markdownLanguage, addKeymap: false, pasteURLAsLink: false, completeHTMLTags: false,
      extensions: [plainLongParagraphs] }),
    syntaxHighlighting(highlighting),
    theme,
    EditorView.lineWrapping,
    EditorView.contentAttributes.of({ "aria-label": label, spellcheck: "false", autocorrect: "off",
      autocapitalize: "off" }),
    EditorView.updateListener.of((update) => {
      for (const tr of update.transactions) {
        for (const effect of tr.effects) if (effect.is(fieldsChanged)) fields(effect.value.after);
      }
      if (update.docChanged) changed(update.changes);
    }),
  ];
}

// Puts the editor in the place of `textarea`, with its id, label and text. It holds
// at most `maxBytes` of text (UTF-8; no bound when not given); `refused()` is told of
// an edit that would make it more.
export function createBodyEditor(textarea, { maxBytes = Infinity, refused = () => {} } = {}) {
  const changeListeners = [];
  const fieldListeners = [];
  const setup = extensions({
    label: textarea.getAttribute("aria-label") ?? "",
    changed: (changes) => { for (const listener of changeListeners) listener(changes); },
    fields: (values) => { for (const listener of fieldListeners) listener(values); },
    maxBytes,
    refused,
  });
  // Each state in the words of the language spoken when it is made.
  const stateOf = (doc) => EditorState.create({ doc, extensions: [setup, phrasing.of(phrases())] });
  const view = new EditorView({ state: stateOf(textarea.value) });
  view.dom.id = textarea.id;
  textarea.replaceWith(view.dom);
  const scroller = view.scrollDOM;
  onLanguageChange(() => view.dispatch({ effects: phrasing.reconfigure(phrases()) }));

  // The height in the document (from its first line's top) shown at the scroller's top,
  // and the scroller's offset of the document's top.
  const documentOffset = () => view.documentTop - scroller.getBoundingClientRect().top + scroller.scrollTop;

  return {
    element: view.dom,
    text: () => view.state.doc.toString(),
    // Opening an article: its text, with nothing to undo and the top in view.
    setText(text) {
      view.setState(stateOf(text));
      scroller.scrollTop = 0;
    },
    // Replaces [start, end) with `text` as one edit that Undo takes back whole; `select`:
    // the selection afterwards, [anchor, head] (else the old one, moved with the edit).
    replace(start, end, text, select = null) {
      view.dispatch({
        changes: { from: start, to: end, insert: text },
        selection: select ? EditorSelection.single(...select) : undefined,
        annotations: isolateHistory.of("full"),
        userEvent: "input.replace",
        scrollIntoView: true,
      });
    },
    // Takes `text` in place of the editor's, replacing only the stretch that differs, so
    // that the caret, the selection and the view stay where they were in the text.
    // `undoable`: one edit that Undo takes back whole, with `fields` ({before, after},
    // the front-matter fields it brought in, which Undo and Redo carry along); else the
    // history keeps what it had, mapped through the change.
    takeIn(text, { undoable = false, fields = null } = {}) {
      const change = textChange(view.state.doc.toString(), text);
      if (!change && !fields) return;
      view.dispatch({
        changes: change ?? [],
        effects: fields ? fieldsChanged.of(fields) : [],
        annotations: undoable ? isolateHistory.of("full") : Transaction.addToHistory.of(false),
        userEvent: "input.replace",
      });
    },
    // [start, end] of the main selection, start <= end.
    selection() {
      const { from, to } = view.state.selection.main;
      return [from, to];
    },
    select(anchor, head = anchor) {
      view.dispatch({ selection: EditorSelection.single(anchor, head), scrollIntoView: true });
    },
    focus: () => view.focus(),
    hasFocus: () => view.hasFocus,
    contains: (node) => view.dom.contains(node),
    // Each gives whether there was something to take back or bring back.
    undo: () => undo(view),
    redo: () => redo(view),
    // The text as it is now, and whether it still is: cheap at any length.
    snapshot: () => view.state.doc,
    unchangedSince: (snapshot) => view.state.doc.eq(snapshot),
    // Typing and edits, each with its changes (a CodeMirror ChangeSet over the text as it
    // was before); not setText.
    onChange: (listener) => changeListeners.push(listener),
    // The fields an edit brought in, undone or done again: `listener(fields)` first, then
    // the edit's change.
    onFields: (listener) => fieldListeners.push(listener),
    onScroll: (listener) => scroller.addEventListener("scroll", listener),
    // The source line (from 0, fractional within a wrapped line) at the top of the view;
    // the line count when scrolled to the end.
    topLine() {
      const { doc } = view.state;
      if (scroller.scrollTop >= scroller.scrollHeight - scroller.clientHeight - 1) return doc.lines;
      const height = Math.max(0, scroller.scrollTop - documentOffset());
      const block = view.lineBlockAtHeight(height);
      const within = block.height > 0 ? Math.min(1, (height - block.top) / block.height) : 0;
      return doc.lineAt(block.from).number - 1 + within;
    },
    // Scrolls `line` (as topLine gives it) to the top of the view, at the editor's next
    // measure (the heights of lines never shown are estimates until then); the line count
    // or more scrolls to the end.
    scrollToLine(line) {
      const { doc } = view.state;
      if (line >= doc.lines) {
        scroller.scrollTop = scroller.scrollHeight;
        return;
      }
      const whole = Math.max(0, Math.floor(line));
      const start = doc.line(whole + 1).from;
      const into = (line - whole) * view.lineBlockAt(start).height;
      view.dispatch({ effects: EditorView.scrollIntoView(start, { y: "start", yMargin: -into }) });
    },
  };
}
