// The article's Markdown as HTML: the one form that the preview shows, that a publish
// hands to the platforms and that Copy HTML puts on the clipboard.
//
// markdown-it with raw HTML off: markup typed into an article comes out as text, so
// nothing in it runs or brings attributes of its own (event handlers among them), and
// its link check leaves javascript:, vbscript:, file: and (other than images) data:
// addresses unlinked. Math between $ … $ and display math between $$ … $$ (starting a
// line) is typeset by KaTeX, which is not trusted with commands that make links, classes
// or styles, and shows a formula it cannot read in red with the reason, as KaTeX does;
// footnotes gather at the end, and "- [ ]" / "- [x]" items show checkboxes. Fenced code
// in a language highlight.js knows is highlighted by it (which escapes the code); every
// fenced block can number its lines and wear a window's frame (see `code` below).
//
// The preview's form differs in two ways: the article's own images point at the
// program's image scheme (preview_images.js), which platforms cannot read, and math
// is drawn with KaTeX's style sheet and fonts, which the page has; the form sent out
// is MathML, which browsers draw without them.
import markdownit from "../vendor/markdown-it/markdown-it.esm.min.mjs";
import footnote from "../vendor/markdown-it-footnote/index.mjs";
import { tasklist } from "../vendor/@mdit/plugin-tasklist/dist/index.js";
import { tex } from "../vendor/@mdit/plugin-tex/dist/index.js";
import katex from "../vendor/katex/dist/katex.mjs";
import hljs from "../vendor/@highlightjs/cdn-assets/es/highlight.min.js";
import { previewImageAddress } from "./preview_images.js";

const markdown = markdownit({ html: false, linkify: true });

function renderMath(content, displayMode, env) {
  const options = { displayMode, throwOnError: false, strict: "ignore", trust: false,
    output: env.preview ? "htmlAndMathml" : "mathml" };
  let html;
  try {
    html = katex.renderToString(content, options);
  } catch (error) {
    // What KaTeX shows for a formula it cannot read, for what it fails at otherwise.
    const { escapeHtml } = markdown.utils;
    html = `<span class="katex-error" title="${escapeHtml(String(error))}" style="color:#cc0000">` +
      `${escapeHtml(content)}</span>`;
  }
  return displayMode ? `${html}\n` : html;
}

markdown.use(tex, { delimiters: "dollars", render: renderMath });
markdown.use(footnote);
// No labels: they would need ids, which would repeat when two articles share a page.
markdown.use(tasklist, { label: false });
markdown.core.ruler.after("task_list", "task_list_without_ids", (state) => {
  for (const token of state.tokens) {
    for (const child of token.children ?? []) {
      if (child.type === "checkbox_input") child.attrs = child.attrs.filter(([name]) => name !== "id");
    }
  }
});

// The fence's code as HTML, highlighted when its language is known.
function highlighted(content, language) {
  if (language && hljs.getLanguage(language)) return hljs.highlight(content, { language, ignoreIllegals: true }).value;
  return markdown.utils.escapeHtml(content);
}

const MAC_BUTTONS = '<span class="mac-buttons" aria-hidden="true"><span class="mac-close"></span>' +
  '<span class="mac-minimise"></span><span class="mac-zoom"></span></span>';

markdown.renderer.rules.fence = (tokens, index, options, env) => {
  const { content, info } = tokens[index];
  const language = markdown.utils.unescapeAll(info).trim().split(/\s+/)[0];
  const known = Boolean(language && hljs.getLanguage(language));
  const { lineNumbers = false, macFrame = false } = env.code ?? {};
  let lines = highlighted(content, known ? language : "").replace(/\n$/, "").split("\n");
  if (lineNumbers) lines = lines.map((line, i) => `<span class="line-number">${i + 1}</span>${line}`);
  const languageClass = known ? ` class="language-${markdown.utils.escapeHtml(language)}"` : "";
  return `<pre class="code-block hljs${macFrame ? " mac" : ""}">${macFrame ? MAC_BUTTONS : ""}` +
    `<code${languageClass}>${lines.join("\n")}\n</code></pre>\n`;
};

const renderImage = markdown.renderer.rules.image;
markdown.renderer.rules.image = (tokens, index, options, env, renderer) => {
  if (env.preview) {
    const address = previewImageAddress(tokens[index].attrGet("src"), env.preview.article);
    if (address) tokens[index].attrSet("src", address);
  }
  return renderImage(tokens, index, options, env, renderer);
};

// Text as HTML text or an attribute's value (&, <, > and " escaped).
export const escapeHtml = markdown.utils.escapeHtml;

// How fenced code is drawn: {lineNumbers, macFrame}, both off unless given.
export const PLAIN_CODE = Object.freeze({ lineNumbers: false, macFrame: false });

// `preview`: null for the HTML sent out, else {article: the open article's workspace
// path, or null}; `code`: as PLAIN_CODE.
export function renderMarkdown(source, preview = null, code = PLAIN_CODE) {
  return markdown.render(String(source ?? ""), { preview, code });
}

// The lines of a text as markdown-it counts them: a final line break starts none.
function lineCount(text) {
  const breaks = text.match(/\r\n?|\n/g)?.length ?? 0;
  return text === "" || /[\r\n]$/.test(text) ? breaks : breaks + 1;
}

// The same HTML cut into the text's top-level blocks (a paragraph, a heading, a whole list
// or table ...), each with the source lines it came from, [from, to) counted from 0;
// lines between blocks (blank ones, link and footnote definitions) belong to none. The
// footnotes, gathered at the end, are one last block of no lines, at the text's end.
// Joined, the blocks' HTML is renderMarkdown's, character for character. `references`:
// the link definitions of the text as markdown-it collects them (by label, the first one
// of each), which the blocks use along with those given (when the text is part of a
// longer article). `preview` and `code` as renderMarkdown takes them.
export function renderBlocks(source, references = {}, preview = null, code = PLAIN_CODE) {
  const text = String(source ?? "");
  const env = { references: { ...references }, preview, code };
  const tokens = markdown.parse(text, env);
  const blocks = [];
  const render = (from, to, start, end) =>
    blocks.push({ from, to, html: markdown.renderer.render(tokens.slice(start, end), markdown.options, env) });
  for (let start = 0; start < tokens.length;) {
    if (tokens[start].type === "footnote_block_open") {
      const end = lineCount(text);
      render(end, end, start, tokens.length);
      break;
    }
    // A top-level block is one token at level 0, or an opening one up to its closing one.
    let end = start + 1;
    if (tokens[start].nesting === 1) {
      while (tokens[end].level !== 0) end += 1;
      end += 1;
    }
    const [from, to] = tokens[start].map;
    render(from, to, start, end);
    start = end;
  }
  return { blocks, references: env.references };
}
