// Insert › Formula: display math on lines of its own, "$$" above and below, which the
// renderer typesets (render.js). With nothing selected the line at the caret is kept
// whole: the formula goes below it (or in its place when it is blank), the caret on the
// empty line between the marks. A selection becomes the formula, selected.
export function insertFormula(text, start, end) {
  if (start === end) {
    const lineStart = text.lastIndexOf("\n", start - 1) + 1;
    const newline = text.indexOf("\n", start);
    const lineEnd = newline < 0 ? text.length : newline;
    const blank = !text.slice(lineStart, lineEnd).trim();
    const insert = `${blank ? "" : "\n"}$$\n\n$$`;
    const from = blank ? lineStart : lineEnd;
    const caret = from + insert.length - 3;
    return { start: from, end: lineEnd, insert, select: [caret, caret] };
  }
  // Selected whole lines keep the line break after them; a line split in two loses the
  // blanks at the split.
  const selected = text.slice(start, end).replace(/\n$/, "");
  const from = start - /[ \t]*$/.exec(text.slice(0, start))[0].length;
  const to = end + /^[ \t]*/.exec(text.slice(end))[0].length;
  const before = from === 0 || text[from - 1] === "\n" ? "" : "\n";
  const after = text[end - 1] === "\n" || (to < text.length && text[to] !== "\n") ? "\n" : "";
  const at = from + before.length + 3;
  return { start: from, end: to, insert: `${before}$$\n${selected}\n$$${after}`, select: [at, at + selected.length] };
}
