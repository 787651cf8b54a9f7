// The HTML-to-Markdown converter for imported pages: ordinary pages, then hostile and
// deeply nested HTML that must come out without exhausting the stack. (Speed is for
// benchmarks; here a hang would show as the test's time-out.)
#include "html/to_markdown.hpp"

#include <gtest/gtest.h>

#include <string>

#include "html/nesting_guard.hpp"

namespace postwren::html {
namespace {

// Reserves the exact final size first, so 100,000 copies are appended without regrowing the
// string. With n of 0 it returns an empty string.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(HtmlMarkdown, OrdinaryElements) {
  EXPECT_EQ(html_to_markdown("<h1>Title</h1><p>Hello <b>bold</b> and <i>it</i>.</p>"),
            "# Title\n\nHello **bold** and *it*.");
  EXPECT_EQ(html_to_markdown("<h3> a <em>b</em> </h3>"), "### a *b*");
  // The inner list is indented by two spaces, the width of "- ", which makes it a child of item b.
  // The ordered list takes its first number from start=3 and counts on to 4.
  EXPECT_EQ(html_to_markdown("<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul><ol start=3><li>x</li><li>y</li></ol>"),
            "- a\n- b\n  - c\n\n3. x\n4. y");
  // A bare Markdown destination ends at a space, so the space becomes %20. Brackets in the link
  // text and the quote in the title get backslashes for the same reason: each would otherwise
  // close its part early.
  EXPECT_EQ(html_to_markdown("<p><a href=\"https://e.example/a b\" title='t\"'>link [x]</a></p>"),
            "[link \\[x\\]](https://e.example/a%20b \"t\\\"\")");
  // The code itself holds a run of three backticks, so the fence needs four. The language comes
  // from the class name without its "language-" prefix.
  EXPECT_EQ(html_to_markdown("<pre><code class=\"language-cpp\">int a;\n```\nb</code></pre>"),
            "````cpp\nint a;\n```\nb\n````");
  EXPECT_EQ(html_to_markdown("<table><tr><th>a|b</th><th>c</th></tr><tr><td>1</td><td>2</td></tr></table>"),
            "| a\\|b | c |\n| --- | --- |\n| 1 | 2 |");
  // The bare ">" line keeps both paragraphs inside one quote.
  EXPECT_EQ(html_to_markdown("<blockquote><p>q1</p><p>q2</p></blockquote><hr><img src=\"i.png\" alt=\"A\">"),
            "> q1\n>\n> q2\n\n---\n\n![A](i.png)");
  EXPECT_EQ(html_to_markdown("<p>one<br>two</p><p>a <code>x`y</code> b</p>"), "one\\\ntwo\n\na ``x`y`` b");
  EXPECT_EQ(html_to_markdown(""), "");
  EXPECT_EQ(html_to_markdown("plain text"), "plain text");
  EXPECT_EQ(html_to_markdown("<p>  lots \n\t of   space  </p>"), "lots of space");
  // The entities are decoded first. The resulting "<" is then escaped, or Markdown would read <b>
  // as a raw tag.
  EXPECT_EQ(html_to_markdown("<p>&lt;b&gt; &amp; &copy;</p>"), "\\<b> & ©");
}

TEST(HtmlMarkdown, WhatIsLeftOutOrDisarmed) {
  EXPECT_EQ(html_to_markdown("<script>alert(1)</script><style>p{}</style><p>* not a list</p><p># not a heading</p>"),
            "\\* not a list\n\n\\# not a heading");
  // The scheme is recognised despite a leading space or capitals. Only the link is dropped; its
  // text stays.
  EXPECT_EQ(html_to_markdown("<p><a href=\"javascript:alert(1)\">js</a> <a href=\" JAVASCRIPT:x\">y</a> "
                             "<a href=\"vbscript:z\">z</a></p>"),
            "js y z");
  EXPECT_EQ(html_to_markdown("<head><title>T</title></head><body><iframe src=x></iframe><form><input value=v>"
                             "<button>b</button><textarea>t</textarea></form><p hidden>h</p><template>t</template>ok"),
            "ok");
  // A link destination cannot be ended early by its own text.
  std::string link = html_to_markdown("<a href=\"x) [evil](javascript:y\">t</a>");
  // Encoding ")" as %29, "(" as %28 and the space as %20 keeps the whole href in one destination.
  EXPECT_EQ(link, "[t](x%29%20[evil]%28javascript:y)");
  // Text that reads as Markdown syntax stays text.
  const std::pair<const char*, const char*> texts[] = {
      {"<p>1. not a list</p>", "1\\. not a list"},
      {"<p>- x</p>", "\\- x"},
      {"<p>> q</p>", "\\> q"},
      {"<p>[a](b)</p>", "\\[a\\](b)"},
      {"<p>`c`</p>", "\\`c\\`"},
      {"<p>_a_</p>", "\\_a\\_"},
      {"<p>a</p><p>===</p>", "a\n\n\\==="},
      {"<p>#tag</p>", "\\#tag"},
      {"<p>a\\b</p>", "a\\\\b"},
      {"<p>&lt;!-- c --&gt;</p>", "\\<!-- c -->"},
      {"<p>&amp;copy; &amp;#169; a&amp;b &amp; c</p>", "\\&copy; \\&#169; a\\&b & c"},
  };
  // In the last case a backslash goes before an ampersand that a letter or "#" follows, since that
  // could start a character reference; the one before a space stays bare.
  for (const auto& [in, out] : texts) EXPECT_EQ(html_to_markdown(in), out) << in;
  // Images without a source leave nothing.
  EXPECT_EQ(html_to_markdown("<img alt=a><img src=\"\">"), "");
}

TEST(HtmlMarkdown, BrokenMarkupIsRepairedByTheParser) {
  std::string repaired = html_to_markdown("<p>a<b>b<i>c</b>d</i>e");
  // Only the text and its order are pinned here, not where the repaired emphasis begins and ends.
  std::erase(repaired, '*');
  EXPECT_EQ(repaired, "abcde");
  EXPECT_EQ(html_to_markdown("<ul><li>a<li>b</ul>"), "- a\n- b");
  EXPECT_EQ(html_to_markdown("</p></div></span>text<"), "text<");
  // A Markdown table needs a header row, so the single row becomes the header even though its cell
  // is a td.
  EXPECT_EQ(html_to_markdown("<table><td>x"), "| x |\n| --- |");
  // NUL bytes and bytes that are not UTF-8 do not stop the conversion.
  std::string odd("a\0b\xff\xfe c", 8);
  EXPECT_FALSE(html_to_markdown(odd).empty());
}

TEST(HtmlMarkdown, DeeplyNestedPagesKeepTheirText) {
  const std::size_t depth = 100'000;
  for (std::string_view open : {"<div>", "<b>", "<span>", "<ul><li>", "<blockquote>", "<table><tr><td>", "<a href=x>",
                                "<p>", "<i><b>", "<font>", "<h1>"}) {
    // The end tags match none of the opened elements, so they close nothing.
    std::string html = repeat(open, depth) + "deep" + repeat("</x>", 10);
    std::string md = html_to_markdown(html);
    EXPECT_NE(md.find("deep"), std::string::npos) << open;
  }
  // A formatting element reopened again and again (the adoption agency's worst case).
  std::string misnested = repeat("<b><i></b></i>", 50'000) + "end";
  EXPECT_NE(html_to_markdown(misnested).find("end"), std::string::npos);
  // Many siblings: past the guard's tag limit the tags go, their text stays.
  std::string wide = repeat("<p>x</p>", 200'000);
  std::string wide_md = html_to_markdown(wide);
  // The x of each paragraph must survive, including those past the limit, where only the tags are
  // lost. The paragraph breaks are therefore checked just at the start.
  EXPECT_EQ(std::count(wide_md.begin(), wide_md.end(), 'x'), 200'000);
  EXPECT_TRUE(wide_md.starts_with("x\n\nx\n\n"));
  // Many unclosed formatting elements.
  std::string unclosed = repeat("<b>x", 100'000) + repeat("<p>y", 1000);
  EXPECT_NE(html_to_markdown(unclosed).find('y'), std::string::npos);
}

TEST(HtmlMarkdown, HugeTextAttributesAndCode) {
  std::string text(4 << 20, 'a');
  // Equality over 4 MiB also shows that long text is neither wrapped nor cut.
  EXPECT_EQ(html_to_markdown("<p>" + text + "</p>"), text);
  std::string attr = "<img src=\"" + std::string(1 << 20, 'b') + "\" alt=\"" + std::string(1 << 20, ']') + "\">";
  // Each "]" in the alt text gains a backslash, so 1 MiB of them takes 2 MiB. With the 1 MiB
  // source and the image syntax the result exceeds 3 MiB.
  EXPECT_GT(html_to_markdown(attr).size(), 3u << 20);
  std::string fences = "<pre>" + repeat("`", 100'000) + "</pre>";
  std::string md = html_to_markdown(fences);
  // The fence must be one backtick longer than the longest run inside: 100,001 for 100,000.
  EXPECT_TRUE(md.starts_with(std::string(100'001, '`'))) << md.substr(0, 20);
}

TEST(NestingGuard, LeavesOrdinaryPagesAloneAndCapsDepthAndCount) {
  std::string page = "<html><body><div><p>a <b>b</b></p><ul><li>x</li></ul></div></body></html>";
  EXPECT_EQ(limit_nesting(page), page);
  std::string deep = repeat("<div>", 2000) + "t" + repeat("</div>", 2000);
  // The element limit lies far above the 2000 tags, so only the depth limit can act here.
  std::string limited = limit_nesting(deep, {.max_depth = 100, .max_elements = 100'000});
  EXPECT_LT(limited.size(), deep.size());
  EXPECT_NE(limited.find('t'), std::string::npos);
  std::string many = repeat("<span></span>", 1000);
  // The reverse case: sibling spans are one level deep, so only the limit of 10 elements can
  // shorten the text.
  EXPECT_LT(limit_nesting(many, {.max_depth = 512, .max_elements = 10}).size(), many.size());
}

}  // namespace
}  // namespace postwren::html
