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
