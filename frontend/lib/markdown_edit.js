// The formatting and insert commands of the application menu as text edits on the
// editor's selection. Each takes the text and the selection [start, end) and gives the
// range to replace, its replacement and the selection afterwards, so the page applies
// it as one undoable insertion.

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

// Puts `marker` around the selection, or takes it away when the selection already
// stands between two of them (the marks may be selected too), so that pressing the
// shortcut again undoes it.
function toggle(marker, placeholder) {
  const mark = marker[0];
  return (text, start, end) => {
    let from = start;
    let to = end;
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

// Puts `prefix` before every line the selection touches.
function prefixLines(prefixFor) {
  return (text, start, end) => {
    const from = text.lastIndexOf("\n", start - 1) + 1;
    const newline = text.indexOf("\n", Math.max(end - (end > start && text[end - 1] === "\n" ? 1 : 0), start));
    const to = newline < 0 ? text.length : newline;
    const lines = text.slice(from, to).split("\n");
    const insert = lines.map((line, i) => prefixFor(i) + line).join("\n");
    return { start: from, end: to, insert, select: [from, from + insert.length] };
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

function link(prefix) {
  return (text, start, end) => {
    const label = text.slice(start, end) || (prefix ? "image" : "text");
    const insert = `${prefix}[${label}](https://)`;
    const urlAt = start + prefix.length + label.length + 3;
    return { start, end, insert, select: [urlAt, urlAt + "https://".length] };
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
  "format/heading": prefixLines(() => "## "),
  "format/quote": prefixLines(() => "> "),
  "format/unordered-list": prefixLines(() => "- "),
  "format/ordered-list": prefixLines((i) => `${i + 1}. `),
  "format/link": link(""),
  "format/image": link("!"),
  "insert/table": insertBlock("| Column | Column |\n| --- | --- |\n| | |"),
  "insert/formula": insertBlock("$$\n\n$$"),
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
