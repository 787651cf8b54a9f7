// The article as HTML: what the preview shows, a publish sends and Copy HTML copies.
import { test } from "node:test";
import assert from "node:assert/strict";

import { renderBlocks, renderMarkdown } from "../../frontend/lib/render.js";

test("Markdown becomes its HTML", () => {
  const cases = [
    ["# Title", "<h1>Title</h1>\n"],
    ["*em* and **strong**", "<p><em>em</em> and <strong>strong</strong></p>\n"],
    ["- one\n- two", "<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n"],
    ["[a link](https://example.org/a?b=1&c=2)", '<p><a href="https://example.org/a?b=1&amp;c=2">a link</a></p>\n'],
    ["see https://example.org", '<p>see <a href="https://example.org">https://example.org</a></p>\n'],
    ["| A | B |\n|:--|--:|\n| 1 | 2 |",
      "<table>\n<thead>\n<tr>\n<th style=\"text-align:left\">A</th>\n<th style=\"text-align:right\">B</th>\n</tr>\n" +
      "</thead>\n<tbody>\n<tr>\n<td style=\"text-align:left\">1</td>\n<td style=\"text-align:right\">2</td>\n</tr>\n" +
      "</tbody>\n</table>\n"],
    ["", ""],
    [null, ""],
  ];
  for (const [markdown, html] of cases) assert.equal(renderMarkdown(markdown), html, markdown);
});

// Whatever an article holds (it may come from anywhere: an import, a pull, a paste),
// its HTML runs nothing: markup in it stays text, and no address that runs script or
// reads files becomes a link or an image.
test("markup and unsafe addresses in an article stay text", () => {
  const cases = [
    ["<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>\n"],
    ["a <script>alert(1)</script> b", "<p>a &lt;script&gt;alert(1)&lt;/script&gt; b</p>\n"],
    ['<img src=x onerror="alert(1)">', "<p>&lt;img src=x onerror=&quot;alert(1)&quot;&gt;</p>\n"],
    // The address in it is linked as text that looks like an address is.
    ['<a href="https://x.org" onclick="alert(1)">x</a>',
      '<p>&lt;a href=&quot;<a href="https://x.org">https://x.org</a>&quot; onclick=&quot;alert(1)&quot;&gt;x&lt;/a&gt;</p>\n'],
    ["<iframe src=data:text/html,x></iframe>", "<p>&lt;iframe src=data:text/html,x&gt;&lt;/iframe&gt;</p>\n"],
    ["[run](javascript:alert(1))", "<p>[run](javascript:alert(1))</p>\n"],
    ["[run](JaVaScRiPt:alert(1))", "<p>[run](JaVaScRiPt:alert(1))</p>\n"],
    ["[run](vbscript:msgbox)", "<p>[run](vbscript:msgbox)</p>\n"],
    ["[read](file:///etc/passwd)", "<p>[read](file:///etc/passwd)</p>\n"],
    ["[page](data:text/html,<b>x</b>)", "<p>[page](data:text/html,&lt;b&gt;x&lt;/b&gt;)</p>\n"],
    ["![i](javascript:alert(1))", "<p>![i](javascript:alert(1))</p>\n"],
    ['[t](https://x.org "a\\" onmouseover=\\"alert(1)")',
      '<p><a href="https://x.org" title="a&quot; onmouseover=&quot;alert(1)">t</a></p>\n'],
    ["<javascript:alert(1)>", "<p>&lt;javascript:alert(1)&gt;</p>\n"],
  ];
  for (const [markdown, html] of cases) assert.equal(renderMarkdown(markdown), html, markdown);
});

// The preview replaces only the blocks that changed: cut into blocks, an article's HTML
// must stay exactly the HTML of the whole, and each block must name the lines it came from.
test("the blocks of an article join to its HTML and know their source lines", () => {
  const cases = [
    ["", []],
    ["One line", [[0, 1]]],
    ["# Title\n\nA paragraph\nover two lines.\n", [[0, 1], [2, 4]]],
    // A tight list keeps its paragraphs hidden, a loose one shows them. (A list counts
    // the blank line after it as its own.)
    ["- a\n- b\n\n1. x\n\n2. y\n", [[0, 3], [3, 6]]],
    ["> quoted\n> > nested\n\n---\n\n    code\n", [[0, 2], [3, 4], [5, 6]]],
    ["```js\nlet a = 1;\n```\n| A | B |\n| - | - |\n| 1 | 2 |\n", [[0, 3], [3, 6]]],
    // A link defined after its use: the blocks share what the whole document defines.
    ["See [the site][s].\n\n[s]: https://example.org\n\nSetext\n======\n", [[0, 1], [4, 6]]],
    ["<b>raw</b>\n\n[x](javascript:alert(1))", [[0, 1], [2, 3]]],
    // Display math is a block of its lines; footnotes gather at the end in a block of no
    // lines, after the last line (their definitions belong to no block).
    ["Text $x$.\n$$\ny^2\n$$\nAfter", [[0, 1], [1, 4], [4, 5]]],
    ["A[^1] and B^[inline].\n\n[^1]: The note,\n    continued.\n\nEnd.\n", [[0, 1], [5, 6], [6, 6]]],
    ["- [ ] a\n- [x] b\n\n![i](i.png)", [[0, 3], [3, 4]]],
  ];
  for (const preview of [null, { article: "a/b.md" }]) {
    for (const [markdown, lines] of cases) {
      const { blocks } = renderBlocks(markdown, {}, preview);
      assert.equal(blocks.map((b) => b.html).join(""), renderMarkdown(markdown, preview), markdown);
      assert.deepEqual(blocks.map((b) => [b.from, b.to]), lines, markdown);
    }
  }
});

// The preview draws math with KaTeX's style sheet and fonts; what is sent out is MathML,
// which a platform's page draws without them.
test("math is typeset inline and on lines of its own", () => {
  const sent = renderMarkdown("Energy $E = mc^2$ here.\n\n$$\n\\frac{a}{b}\n$$\n");
  assert.match(sent, /^<p>Energy <span class="katex"><math xmlns="http:\/\/www.w3.org\/1998\/Math\/MathML"><semantics>/);
  assert.match(sent, /<msup><mi>c<\/mi><mn>2<\/mn><\/msup>/);
  assert.match(sent, /<\/p>\n<span class="katex"><math [^>]*display="block"><semantics><mrow><mfrac>/);
  assert.doesNotMatch(sent, /katex-html/);
  const shown = renderMarkdown("Energy $E = mc^2$ here.\n\n$$ \\frac{a}{b} $$\n", { article: null });
  assert.match(shown, /^<p>Energy <span class="katex"><span class="katex-mathml"><math/);
  assert.match(shown, /<span class="katex-html" aria-hidden="true">/);
  assert.match(shown, /<span class="katex-display"><span class="katex">.*<span class="mfrac">/s);
  // Dollars in prose stay text, and so do math marks in code.
  const cases = [
    ["It costs $5 and $10.", "<p>It costs $5 and $10.</p>\n"],
    ["`$x$` and\n\n    $$ y $$", "<p><code>$x$</code> and</p>\n<pre><code>$$ y $$\n</code></pre>\n"],
    ["A lone $ sign", "<p>A lone $ sign</p>\n"],
    ["\\$x$ escaped", "<p>$x$ escaped</p>\n"],
  ];
  for (const [markdown, html] of cases) assert.equal(renderMarkdown(markdown), html, markdown);
});

test("a formula KaTeX cannot read shows as KaTeX shows it, with the reason", () => {
  for (const preview of [null, { article: null }]) {
    const html = renderMarkdown("Before $\\frac{1}{$ after.\n\n$$\n\\begin{matrix} a\n$$\n", preview);
    assert.match(html, /^<p>Before <span class="katex-error" title="ParseError: KaTeX parse error: [^"]*" style="color:#cc0000">\\frac\{1\}\{<\/span> after\.<\/p>\n/);
    assert.match(html, /<span class="katex-error" title="ParseError: [^"]*" style="color:#cc0000">\\begin\{matrix\} a\n<\/span>/);
  }
  // An unknown command is shown in red in place, the rest typeset.
  assert.match(renderMarkdown("$a + \\nosuch$"), /<mi>a<\/mi><mo>\+<\/mo><mstyle mathcolor="#cc0000"><mtext>\\nosuch<\/mtext>/);
});

// KaTeX is not trusted: commands that would make links, load images or set classes,
// ids, styles or attributes of the page come out as errors, in red.
test("math makes no links, images or markup of its own", () => {
  for (const preview of [null, { article: null }]) {
    for (const formula of ["\\href{javascript:alert(1)}{x}", "\\url{https://example.org}",
      "\\includegraphics{/etc/x.png}", "\\htmlClass{c}{x}", "\\htmlId{notice}{x}", "\\htmlStyle{color:red}{x}",
      "\\htmlData{foo=bar}{x}"]) {
      // (The formula's source stays with it as text.)
      const html = renderMarkdown(`$${formula}$`, preview).replace(/<annotation [^>]*>[^<]*<\/annotation>/, "");
      assert.doesNotMatch(html, /<a |<img |href=|src=|id="notice"|data-foo|class="c"|color:red/, formula);
      assert.match(html, /#cc0000/, formula);
    }
  }
  // Text in a formula stays text.
  assert.doesNotMatch(renderMarkdown("$\\text{<script>alert(1)</script>}$", { article: null }), /<script>/);
});

test("footnotes are numbered as named and gather at the end", () => {
  const html = renderMarkdown("One[^b] two[^a] again[^b] and ^[inline].\n\n[^a]: Note a.\n[^b]: Note b.\n\nLast.\n");
  assert.equal(html, '<p>One<sup class="footnote-ref"><a href="#fn1" id="fnref1">[1]</a></sup> two' +
    '<sup class="footnote-ref"><a href="#fn2" id="fnref2">[2]</a></sup> again' +
    '<sup class="footnote-ref"><a href="#fn1" id="fnref1:1">[1:1]</a></sup> and ' +
    '<sup class="footnote-ref"><a href="#fn3" id="fnref3">[3]</a></sup>.</p>\n<p>Last.</p>\n' +
    '<hr class="footnotes-sep">\n<section class="footnotes">\n<ol class="footnotes-list">\n' +
    '<li id="fn1" class="footnote-item"><p>Note b. <a href="#fnref1" class="footnote-backref">\u21a9\ufe0e</a>' +
    ' <a href="#fnref1:1" class="footnote-backref">\u21a9\ufe0e</a></p>\n</li>\n' +
    '<li id="fn2" class="footnote-item"><p>Note a. <a href="#fnref2" class="footnote-backref">\u21a9\ufe0e</a></p>\n</li>\n' +
    '<li id="fn3" class="footnote-item"><p>inline <a href="#fnref3" class="footnote-backref">\u21a9\ufe0e</a></p>\n</li>\n' +
    "</ol>\n</section>\n");
  // A name with no definition stays as typed.
  assert.equal(renderMarkdown("See [^none]."), "<p>See [^none].</p>\n");
});

test("task items show checkboxes that cannot be changed", () => {
  assert.equal(renderMarkdown("- [ ] to do\n- [x] done\n- [X] done too\n- plain\n- [y] not a task"),
    '<ul class="task-list-container">\n' +
    '<li class="task-list-item"><input type="checkbox" class="task-list-item-checkbox" disabled="disabled"> to do</li>\n' +
    '<li class="task-list-item"><input type="checkbox" class="task-list-item-checkbox" checked="checked" ' +
    'disabled="disabled"> done</li>\n' +
    '<li class="task-list-item"><input type="checkbox" class="task-list-item-checkbox" checked="checked" ' +
    'disabled="disabled"> done too</li>\n<li>plain</li>\n<li>[y] not a task</li>\n</ul>\n');
});

// Only the preview points the article's own images at the program's image scheme: the
// HTML sent out keeps the addresses the article gives.
test("the article's own images point at the program only in the preview", () => {
  const markdown = "![a](images/a%20b.png) ![b](../up.png?v=2) ![c](/abs/c.png) ![d](https://example.org/d.png) " +
    "![e](data:image/png;base64,AAAA)";
  assert.equal(renderMarkdown(markdown), '<p><img src="images/a%20b.png" alt="a"> <img src="../up.png?v=2" alt="b"> ' +
    '<img src="/abs/c.png" alt="c"> <img src="https://example.org/d.png" alt="d"> ' +
    '<img src="data:image/png;base64,AAAA" alt="e"></p>\n');
  assert.equal(renderMarkdown(markdown, { article: "notes/post.md" }),
    '<p><img src="postwren-image://localhost/workspace/notes%2Fimages%2Fa%20b.png" alt="a"> ' +
    '<img src="postwren-image://localhost/workspace/notes%2F..%2Fup.png" alt="b"> ' +
    '<img src="postwren-image://localhost/file/%2Fabs%2Fc.png" alt="c"> <img src="https://example.org/d.png" alt="d"> ' +
    '<img src="data:image/png;base64,AAAA" alt="e"></p>\n');
});

test("a part of an article links with the definitions made elsewhere in it", () => {
  const { references } = renderBlocks("Intro.\n\n[Site]: https://example.org \"The site\"\n");
  const { blocks, references: after } = renderBlocks("See [the site][site].", references);
  assert.equal(blocks[0].html, '<p>See <a href="https://example.org" title="The site">the site</a>.</p>\n');
  assert.deepEqual(after, references);
  assert.equal(renderBlocks("See [the site][site].").blocks[0].html, "<p>See [the site][site].</p>\n");
});
