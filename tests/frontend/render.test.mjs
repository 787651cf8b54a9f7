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
  ];
  for (const [markdown, lines] of cases) {
    const { blocks } = renderBlocks(markdown);
    assert.equal(blocks.map((b) => b.html).join(""), renderMarkdown(markdown), markdown);
    assert.deepEqual(blocks.map((b) => [b.from, b.to]), lines, markdown);
  }
});

test("a part of an article links with the definitions made elsewhere in it", () => {
  const { references } = renderBlocks("Intro.\n\n[Site]: https://example.org \"The site\"\n");
  const { blocks, references: after } = renderBlocks("See [the site][site].", references);
  assert.equal(blocks[0].html, '<p>See <a href="https://example.org" title="The site">the site</a>.</p>\n');
  assert.deepEqual(after, references);
  assert.equal(renderBlocks("See [the site][site].").blocks[0].html, "<p>See [the site][site].</p>\n");
});
