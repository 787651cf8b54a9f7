// The editor preferences and what each does to the article's look: the preview's style
// sheet, scoped to the preview, and the HTML handed on to Copy HTML and a publish.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import { handedOnHtml } from "../../frontend/lib/article_html.js";
import { articleRules } from "../../frontend/lib/article_style.js";
import { readStyleSheet, scopedStyleSheet } from "../../frontend/lib/custom_css.js";
import { EDITOR_DEFAULTS, editorPreferences } from "../../frontend/lib/editor_settings.js";
import { inlineStyles } from "../../frontend/lib/inline_styles.js";
import { linksOf } from "../../frontend/lib/citations.js";

const codeTheme = (name) => readFileSync(
  new URL(`../../frontend/vendor/@highlightjs/cdn-assets/styles/${name}.min.css`, import.meta.url), "utf8");
const SCOPE = "#preview-content";

// The article's look for the defaults with `changes` made, as the page reads them.
function look(changes) {
  const preferences = editorPreferences({ ...EDITOR_DEFAULTS, ...changes });
  return { preferences, codeTheme: codeTheme(preferences.codeBlockTheme), referencesTitle: "References" };
}
const handedOn = (markdown, changes = {}) => handedOnHtml(markdown, look(changes));
const previewSheet = (changes = {}) => {
  const { preferences, codeTheme } = look(changes);
  return scopedStyleSheet(articleRules(preferences, codeTheme), SCOPE);
};

test("each style member changes the preview's sheet and the HTML handed on", () => {
  const cases = [
    // [member changes, Markdown, in the preview's sheet, in the handed-on HTML]
    [{ fontSize: "18px" }, "Text", "font-size: 18px; line-height: 1.75 }", '<section style="font-family: ' +
      "-apple-system-font,BlinkMacSystemFont, Helvetica Neue, PingFang SC, Hiragino Sans GB , Microsoft YaHei UI , " +
      'Microsoft YaHei ,Arial,sans-serif; font-size: 18px; line-height: 1.75">'],
    [{ fontFamily: "Georgia, 'Songti SC', serif" }, "Text", "font-family: Georgia, 'Songti SC', serif;",
      "<section style=\"font-family: Georgia, 'Songti SC', serif; font-size: 16px"],
    [{ primaryColor: "#aa0000" }, "# Title", "#preview-content h1 { color: #aa0000 }",
      '<h1 style="color: #aa0000">Title</h1>'],
    [{ primaryColor: "#aa0000" }, "[a](https://a.example)", "#preview-content a { color: #aa0000;",
      'style="color: #aa0000; text-decoration: none; border-bottom: 1px solid #aa0000">a</a>'],
    [{ primaryColor: "#aa0000" }, "> quoted", "border-left: 4px solid #aa0000",
      "border-left: 4px solid #aa0000\">\n<p"],
    [{ isUseIndent: true }, "Text", "#preview-content p { margin: 1em 0; text-indent: 2em }",
      '<p style="margin: 1em 0; text-indent: 2em">Text</p>'],
    [{ isUseJustify: true }, "Text", "#preview-content p { margin: 1em 0; text-align: justify }",
      '<p style="margin: 1em 0; text-align: justify">Text</p>'],
    [{ customCss: "p { color: #123456 } .x, body { letter-spacing: 1px }" }, "Text",
      "#preview-content p { color: #123456 }\n#preview-content .x { letter-spacing: 1px }\n" +
      "#preview-content { letter-spacing: 1px }", '<p style="margin: 1em 0; color: #123456">Text</p>'],
    [{ codeBlockTheme: "vs" }, "```js\nlet a;\n```", "#preview-content .hljs-keyword { color: #00f }",
      '<span class="hljs-keyword" style="color: #00f">let</span>'],
    [{ isShowLineNumber: true }, "```\none\ntwo\n```", "#preview-content .line-number",
      '<span class="line-number" style="display: inline-block; min-width: 2em;'],
    [{ isMacCodeBlock: true }, "```\ncode\n```", "#preview-content .mac-close { background: #ff5f56 }",
      '<span class="mac-close" style="display: inline-block; width: 12px; height: 12px; border-radius: 50%; ' +
      'margin-right: 6px; background: #ff5f56"></span>'],
  ];
  for (const [changes, markdown, inSheet, inHtml] of cases) {
    const name = JSON.stringify(changes);
    assert.ok(previewSheet(changes).includes(inSheet), `${name}: the preview's sheet lacks ${inSheet}`);
    const html = handedOn(markdown, changes);
    assert.ok(html.includes(inHtml), `${name}: the HTML lacks ${inHtml}\n${html}`);
    // It is the member that does it.
    assert.ok(!handedOn(markdown).includes(inHtml), `${name}: the defaults give ${inHtml} too`);
  }
  // Every rule of the preview's sheet is the preview's.
  for (const line of previewSheet({ customCss: "html p, :root { color: red } * { margin: 0 }" }).split("\n")) {
    assert.ok(line.startsWith(`${SCOPE} `), line);
  }
});

test("the preview target, line numbers, the frame and the references shape the HTML handed on", () => {
  const markdown = "# Title\n\nSee [the site](https://a.example/x?b=1&c=2) and https://b.example.\n\n" +
    "[Again](https://a.example/x?b=1&c=2) and a note[^1].\n\n[^1]: The note.";
  const references = '<section class="references">\n<h4>References</h4>\n<ol>\n' +
    '<li>the site: <span class="reference-url">https://a.example/x?b=1&amp;c=2</span></li>\n' +
    '<li><span class="reference-url">https://b.example</span></li>\n</ol>\n</section>\n';
  const documentHtml = handedOn(markdown, { previewTarget: "document" });
  assert.ok(documentHtml.startsWith("<h1>Title</h1>\n"), documentHtml);
  assert.ok(documentHtml.endsWith(references), documentHtml);
  assert.ok(!documentHtml.includes("style="), "plain document HTML has no styles");
  assert.equal(handedOn(markdown, { previewTarget: "document", citeStatus: false }),
    documentHtml.slice(0, -references.length));
  const styled = handedOn(markdown);
  assert.ok(styled.startsWith("<section style=") && styled.endsWith("</section>"), styled);
  assert.ok(styled.includes('<h4 style="color: #0F4C81">References</h4>'), styled);

  assert.equal(handedOn("```\n<b>\n\n```", { previewTarget: "document", isShowLineNumber: true }),
    '<pre class="code-block hljs"><code><span class="line-number">1</span>&lt;b&gt;\n' +
    '<span class="line-number">2</span>\n</code></pre>\n');
  assert.equal(handedOn("```js\nlet a;\n```", { previewTarget: "document", isMacCodeBlock: true }),
    '<pre class="code-block hljs mac"><span class="mac-buttons" aria-hidden="true"><span class="mac-close"></span>' +
    '<span class="mac-minimise"></span><span class="mac-zoom"></span></span><code class="language-js">' +
    '<span class="hljs-keyword">let</span> a;\n</code></pre>\n');
  // A language highlight.js does not know is code as it is; the fence's word stays out.
  assert.equal(handedOn('```"><script>\nx\n```', { previewTarget: "document" }),
    '<pre class="code-block hljs"><code>x\n</code></pre>\n');
});

test("unsound values in the settings are their defaults", () => {
  const preferences = editorPreferences({
    viewMode: "sideways", previewDevice: 3, fontSize: "16px; color: red", primaryColor: "red}body{x:y",
    fontFamily: "a</style><script>", codeBlockTheme: "../../etc", syncScroll: "yes", articleListView: "tree",
    previewTarget: "Document",
  });
  assert.deepEqual(preferences, { ...EDITOR_DEFAULTS, articleListView: "tree" });
  assert.deepEqual(editorPreferences(undefined), EDITOR_DEFAULTS);
  // A record without an editor section, as an import of one gives: the empty strings
  // and false flags of the stored record, where the page has a sound value for each.
  const empty = Object.fromEntries(Object.entries(EDITOR_DEFAULTS)
    .map(([key, value]) => [key, typeof value === "string" ? "" : false]));
  assert.deepEqual(editorPreferences(empty), { ...empty, viewMode: "split", previewDevice: "desktop",
    previewTarget: "wechat", codeBlockTheme: "github", articleListView: "list", fontFamily: EDITOR_DEFAULTS.fontFamily,
    fontSize: "16px", primaryColor: "#0F4C81" });
});

// The writer's CSS is outside input: what it may do stays inside the article.
test("the writer's CSS keeps only the style rules that stay in the article", () => {
  const cases = [
    // [CSS, the rules read: [selectors, declarations] each]
    ["p { color: red }", [[[":scope p"], [["color", "red", false]]]]],
    ["body, html > h1, :root .x, :host { margin: 0 }", [[[":scope", ":scope h1", ":scope .x", ":scope"],
      [["margin", "0", false]]]]],
    ["/* a } */ p { color: red !important; COLOR: blue }", [[[":scope p"], [["color", "red", true],
      ["color", "blue", false]]]]],
    ['@import "https://x.example/a.css"; p { color: red }', [[[":scope p"], [["color", "red", false]]]]],
    ["@font-face { font-family: x; src: url(https://x.example/f.woff) } @media print { p { color: red } }", []],
    ["p { background: url(https://x.example/t.png); background: u\\72l(x); color: red }",
      [[[":scope p"], [["color", "red", false]]]]],
    ["p { background: image-set('a.png' 1x); content: '<\\/style>' } q { quotes: none }",
      [[[":scope q"], [["quotes", "none", false]]]]],
    ["a\\:b, p<x { color: red } .n { &:hover { color: red } margin: 1px }", [[[":scope .n"], [["margin", "1px", false]]]]],
    ["p { color: red", [[[":scope p"], [["color", "red", false]]]]],
    ["p { --tint: #fff; 1x: y; color: }", [[[":scope p"], [["--tint", "#fff", false]]]]],
    ["} p { color: red }", [[[":scope p"], [["color", "red", false]]]]],
  ];
  for (const [css, rules] of cases) {
    assert.deepEqual(readStyleSheet(css).map((rule) => [rule.selectors, rule.declarations]), rules, css);
  }
});

test("rules go inline by the cascade, where the platform keeps only inline styles", () => {
  const rules = readStyleSheet(`
    p { color: red; margin: 0 }
    .note p { color: blue }
    li > p:first-child { color: green }
    td { color: gray !important }
    p:hover { color: pink }
    p + p { color: orange }
    * { border: 0 }
    :scope { font-size: 15px }`);
  const html = '<p>one &amp; two</p>\n<div class="note"><p>in a note</p></div><ul><li><p>first</p><p>second</p></li>' +
    '</ul><table><tr><td style="text-align:left">cell</td></tr></table><hr><img src="a.png" alt="a &quot;b&quot;">';
  assert.equal(inlineStyles(html, rules),
    '<section style="font-size: 15px"><p style="color: red; margin: 0; border: 0">one &amp; two</p>\n' +
    '<div class="note" style="border: 0"><p style="color: blue; margin: 0; border: 0">in a note</p></div>' +
    '<ul style="border: 0"><li style="border: 0"><p style="color: green; margin: 0; border: 0">first</p>' +
    '<p style="color: red; margin: 0; border: 0">second</p></li></ul><table style="border: 0"><tr style="border: 0">' +
    '<td style="color: gray; border: 0; text-align: left">cell</td></tr></table><hr style="border: 0">' +
    '<img src="a.png" alt="a &quot;b&quot;" style="border: 0"></section>');
});

test("the references list each address once, in order, and no address within the page", () => {
  const html = '<p><a href="https://a.example">A <em>one</em></a> <a href="#fn1" id="fnref1">[1]</a>' +
    '<a href="https://b.example">B</a><a href="https://a.example">again</a></p>';
  assert.deepEqual(linksOf(html), [{ href: "https://a.example", text: "A one" }, { href: "https://b.example", text: "B" }]);
  assert.deepEqual(linksOf("<p>no links</p>"), []);
  assert.equal(handedOn("No links.", { previewTarget: "document" }), "<p>No links.</p>\n");
});
