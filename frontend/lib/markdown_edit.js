// The formatting and insert commands of the application menu as text edits on the
// editor's selection. Each takes the text and the selection [start, end) and gives the
// range to replace, its replacement and the selection afterwards, so the page applies
// it as one undoable insertion.

function wrap(marker, placeholder) {
  return (text, start, end) => {
    const inner = text.slice(start, end) || placeholder;
    const insert = marker + inner + marker;
    return { start, end, insert, select: [start + marker.length, start + marker.length + inner.length] };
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

function insertBlock(block) {
  return (text, start, end) => {
    const before = start === 0 || text[start - 1] === "\n" ? "" : "\n";
    const insert = `${before}${block}\n`;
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
  "format/bold": wrap("**", "bold"),
  "format/italic": wrap("*", "italic"),
  "format/strikethrough": wrap("~~", "struck"),
  "format/code": wrap("`", "code"),
  "format/heading": prefixLines(() => "## "),
  "format/quote": prefixLines(() => "> "),
  "format/unordered-list": prefixLines(() => "- "),
  "format/ordered-list": prefixLines((i) => `${i + 1}. `),
  "format/link": link(""),
  "format/image": link("!"),
  "insert/table": insertBlock("| Column | Column |\n| --- | --- |\n| | |"),
  "insert/formula": insertBlock("$$\n\n$$"),
  "insert/horizontal-rule": insertBlock("---"),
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
