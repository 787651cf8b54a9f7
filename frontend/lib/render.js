// The article's Markdown as HTML: the one form that the preview shows, that a publish
// hands to the platforms and that Copy HTML puts on the clipboard.
//
// markdown-it with raw HTML off: markup typed into an article comes out as text, so
// nothing in it runs or brings attributes of its own (event handlers among them), and
// its link check leaves javascript:, vbscript:, file: and (other than images) data:
// addresses unlinked.
import markdownit from "../vendor/markdown-it/markdown-it.esm.min.mjs";

const markdown = markdownit({ html: false, linkify: true });

export function renderMarkdown(source) {
  return markdown.render(String(source ?? ""));
}

// The same HTML cut into the text's top-level blocks (a paragraph, a heading, a whole list
// or table ...), each with the source lines it came from, [from, to) counted from 0;
// lines between blocks (blank ones, link definitions) belong to none. Joined, the blocks'
// HTML is renderMarkdown's, character for character. `references`: the link definitions
// of the text as markdown-it collects them (by label, the first one of each), which the
// blocks use along with those given (when the text is part of a longer article).
export function renderBlocks(source, references = {}) {
  const env = { references: { ...references } };
  const tokens = markdown.parse(String(source ?? ""), env);
  const blocks = [];
  for (let start = 0; start < tokens.length;) {
    // A top-level block is one token at level 0, or an opening one up to its closing one.
    let end = start + 1;
    if (tokens[start].nesting === 1) {
      while (tokens[end].level !== 0) end += 1;
      end += 1;
    }
    const [from, to] = tokens[start].map;
    blocks.push({ from, to, html: markdown.renderer.render(tokens.slice(start, end), markdown.options, env) });
    start = end;
  }
  return { blocks, references: env.references };
}
