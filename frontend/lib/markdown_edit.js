// The formatting and insert commands of the application menu as text edits on the
// editor's selection. Each takes the text and the selection [start, end) and gives the
// range to replace, its replacement and the selection afterwards, so the page applies
// it as one undoable insertion.
import { insertFormula } from "./formula_edit.js";

// How many `mark` characters stand right before `at`, and right from `at` on.
function runBefore(text, at, mark) {
  let n = 0;
  while (at - n > 0 && text[at - n - 1] === mark) n += 1;
  return n;
}
function runFrom(text, at, mark) {
  let n = 0;
  while (text[at + n] === mark) n += 1;
  return n;
}

// Whether a run of `run` marks on both sides already holds `marker`: a single "*" is
// italics in "*x*" and "***x***" but not in the bold "**x**".
function holds(marker, run) {
  return marker === "*" ? run % 2 === 1 : run >= marker.length;
}

// The selection without the blanks at either end: marks hug the words ("**text** ",
// never "**text **", which Markdown shows as typed). A selection of blanks only becomes
// the caret at its start.
function hugged(text, start, end) {
  let from = start;
  let to = end;
  while (from < to && /\s/.test(text[from])) from += 1;
  while (to > from && /\s/.test(text[to - 1])) to -= 1;
  return from === to ? [start, start] : [from, to];
}

// Puts `marker` around the selection, or takes it away when the selection already
// stands between two of them (the marks may be selected too), so that pressing the
// shortcut again undoes it.
function toggle(marker, placeholder) {
  const mark = marker[0];
  return (text, start, end) => {
    let [from, to] = hugged(text, start, end);
    while (to - from >= 2 && text[from] === mark && text[to - 1] === mark) {
      from += 1;
      to -= 1;
    }
    const run = Math.min(runBefore(text, from, mark), runFrom(text, to, mark));
    const n = marker.length;
    if (holds(marker, run)) {
      const inner = text.slice(from, to);
      return { start: from - n, end: to + n, insert: inner, select: [from - n, from - n + inner.length] };
    }
    const inner = text.slice(from, to) || placeholder;
    return { start: from, end: to, insert: marker + inner + marker, select: [from + n, from + n + inner.length] };
  };
}

// [from, to) of the lines the selection touches; a selection that ends at the start of
// a line leaves that line out.
function touchedLines(text, start, end) {
  const from = text.lastIndexOf("\n", start - 1) + 1;
  const newline = text.indexOf("\n", Math.max(end - (end > start && text[end - 1] === "\n" ? 1 : 0), start));
  return { from, to: newline < 0 ? text.length : newline };
}

const isBlank = (line) => !/\S/.test(line);

// The lines a block mark goes on: those with text in them, or all of them when none has.
function markedLines(lines) {
  const withText = lines.flatMap((line, i) => (isBlank(line) ? [] : [i]));
  return withText.length ? withText : lines.map((_, i) => i);
}

// Changes the marks at the start of the lines the selection touches. `marks` takes the
// lines and gives for each [at, length, insert]: `length` characters from column `at`
// replaced by `insert`. A caret keeps its place in the line's text (after a mark that
// it stood on or that came at its place); a selection covers the lines afterwards.
function remarkLines(marks) {
  return (text, start, end) => {
    const { from, to } = touchedLines(text, start, end);
    const lines = text.slice(from, to).split("\n");
    const changes = marks(lines);
    const insert = lines.map((line, i) => {
      const [at, length, mark] = changes[i];
      return line.slice(0, at) + mark + line.slice(at + length);
    }).join("\n");
    if (start !== end) return { start: from, end: to, insert, select: [from, from + insert.length] };
    const [at, length, mark] = changes[0];
    const column = start - from;
    let moved = column + mark.length - length;
    if (column < at) moved = column;
    else if (column <= at + length) moved = at + mark.length;
    return { start: from, end: to, insert, select: [from + moved, from + moved] };
  };
}

const unchanged = [0, 0, ""];

// "## " on the lines, the mark of another level replaced; taken off where every line
// already is a heading of that level.
const HEADING = /^ {0,3}(#{1,6})(?:[ \t]+|$)/;
function heading(lines) {
  const targets = markedLines(lines);
  const found = lines.map((line) => HEADING.exec(line));
  const off = targets.every((i) => found[i]?.[1].length === 2);
  return lines.map((_, i) => {
    if (!targets.includes(i)) return unchanged;
    const length = found[i]?.[0].length ?? 0;
    return off ? [0, length, ""] : [0, length, "## "];
  });
}

// "> " before the lines (">" before a blank one inside the quote); one level taken off
// where every line with text already is quoted.
const QUOTE = /^ {0,3}> ?/;
function quote(lines) {
  const found = lines.map((line) => QUOTE.exec(line));
  const off = markedLines(lines).every((i) => found[i]);
  return lines.map((line, i) => {
    if (off) return found[i] ? [0, found[i][0].length, ""] : unchanged;
    return [0, 0, lines.length > 1 && isBlank(line) ? ">" : "> "];
  });
}

// A list item's mark after its indentation: [indentation, mark with its blanks].
const BULLET = /^([ \t]*)([-*+](?:[ \t]+|$))/;
const NUMBER = /^([ \t]*)(\d{1,9}[.)](?:[ \t]+|$))/;

// The lines as items of a list (`markFor(n)`: the mark of its n-th item, from 0), an
// item of the other kind changed over; the marks taken off where every line with text
// already is an item of this kind (`own`).
function list(own, markFor) {
  return (lines) => {
    const targets = markedLines(lines);
    const off = targets.every((i) => own.test(lines[i]));
    return lines.map((line, i) => {
      const n = targets.indexOf(i);
      if (n < 0) return unchanged;
      const [, indentation, mark] = BULLET.exec(line) ?? NUMBER.exec(line) ?? /^([ \t]*)()/.exec(line);
      return [indentation.length, mark.length, off ? "" : markFor(n)];
    });
  };
}

// What must go before a block inserted at `at` for it to start on a line of its own.
function onOwnLine(text, at) {
  return at === 0 || text[at - 1] === "\n" ? "" : "\n";
}

// The same for a block that must also follow a blank line: a rule right under a line
// of text would make that line a heading.
function afterBlankLine(text, at) {
  const lineStart = text.lastIndexOf("\n", at - 1) + 1;
  if (text.slice(lineStart, at).trim()) return "\n\n";
  if (lineStart === 0) return "";
  const previousLine = text.slice(text.lastIndexOf("\n", lineStart - 2) + 1, lineStart - 1);
  return previousLine.trim() ? "\n" : "";
}

function insertBlock(block, separation = onOwnLine) {
  return (text, start, end) => {
    const insert = `${separation(text, start)}${block}\n`;
    const caret = start + insert.length;
    return { start, end, insert, select: [caret, caret] };
  };
}

// The text of the line that starts at `from`.
function lineFrom(text, from) {
  const newline = text.indexOf("\n", from);
  return text.slice(from, newline < 0 ? text.length : newline);
}

// A table on lines of its own after the line the selection ends on, which stays whole,
// with a blank line before it and one after it where text follows (a line right under
// a table would be one more of its rows); a blank line the caret is on takes it. The
// first header cell is selected, to be typed over.
const TABLE = "| Column | Column |\n| --- | --- |\n| | |";
function table(text, start, end) {
  const { to } = touchedLines(text, start, end);
  const lineStart = text.lastIndexOf("\n", to - 1) + 1;
  const onBlankLine = isBlank(text.slice(lineStart, to));
  const afterBlankLine = lineStart === 0 || isBlank(lineFrom(text, text.lastIndexOf("\n", lineStart - 2) + 1));
  const at = onBlankLine ? lineStart : to;
  let before = "\n\n";
  if (onBlankLine) before = afterBlankLine ? "" : "\n";
  const after = to === text.length || !isBlank(lineFrom(text, to + 1)) ? "\n" : "";
  const cell = at + before.length + "| ".length;
  return { start: at, end: to, insert: before + TABLE + after, select: [cell, cell + "Column".length] };
}

// A selected web or mail address, which a link made of it points to.
const ADDRESS = /^(?:[a-z][a-z\d+.-]*:\/\/|mailto:)\S+$/i;

function link(prefix) {
  return (text, start, end) => {
    const [from, to] = hugged(text, start, end);
    const selected = text.slice(from, to);
    // The address as the target, the caret between the brackets for the link's text, as
    // writers' editors do.
    if (ADDRESS.test(selected)) {
      const textAt = from + prefix.length + 1;
      return { start: from, end: to, insert: `${prefix}[](${selected})`, select: [textAt, textAt] };
    }
    const label = selected || (prefix ? "image" : "text");
    const insert = `${prefix}[${label}](https://)`;
    const urlAt = from + prefix.length + label.length + 3;
    return { start: from, end: to, insert, select: [urlAt, urlAt + "https://".length] };
  };
}

// "2026-12-15 09:05" in local time.
export function localDateTime(date) {
  const two = (n) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ` +
    `${two(date.getHours())}:${two(date.getMinutes())}`;
}

export const EDITS = {
  "format/bold": toggle("**", "bold"),
  "format/italic": toggle("*", "italic"),
  "format/strikethrough": toggle("~~", "struck"),
  "format/code": toggle("`", "code"),
  "format/heading": remarkLines(heading),
  "format/quote": remarkLines(quote),
  "format/unordered-list": remarkLines(list(BULLET, () => "- ")),
  "format/ordered-list": remarkLines(list(NUMBER, (n) => `${n + 1}. `)),
  "format/link": link(""),
  "format/image": link("!"),
  "insert/table": table,
  "insert/formula": insertFormula,
  "insert/horizontal-rule": insertBlock("---", afterBlankLine),
};

// The edit for a menu id, or null when the id is no edit. "insert/datetime" takes the
// time as of `now`.
export function editFor(id, text, start, end, now = new Date()) {
  if (id === "insert/datetime") {
    const insert = localDateTime(now);
    return { start, end, insert, select: [start + insert.length, start + insert.length] };
  }
  const edit = EDITS[id];
  return edit ? edit(text, start, end) : null;
}
