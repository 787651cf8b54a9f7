// The editor's Markdown highlighting leaves the inline marks (emphasis, links, code) of
// an overlong paragraph or line unread: the Markdown parser reads a paragraph's inline
// text anew after each key in it, at about a microsecond a character, so that a single
// line of a megabyte would cost a second a key. Below the limit nothing changes, and the
// preview renders every paragraph whole.

// The longest inline text, in characters, that is highlighted.
export const LONGEST_HIGHLIGHTED = 20_000;

// A @lezer/markdown extension (for CodeMirror's markdown({extensions})): before any other
// inline parser, it takes an overlong inline text as plain text, whole.
export const plainLongParagraphs = {
  parseInline: [{
    name: "PlainLongText",
    before: "Escape",
    parse: (cx) => (cx.end - cx.offset > LONGEST_HIGHLIGHTED ? cx.end : -1),
  }],
};
