// The plain-text alternative of copied HTML, which plain-text fields receive.
#include "html/plain_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace postwren::html {
namespace {

TEST(PlainTextFromHtml, DerivesTheAlternativeStepByStep) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<p>a</p><p>b</p>", "a\nb\n"},
      {"x<br>y<br/>z<br />w", "x\ny\nz\nw"},
      {"<h1>T</h1><h6>t</h6><div>d</div>", "T\nt\nd\n"},
      {"<BR>", ""},
      {"<br class=x>", ""},
      {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
      {"&amp;lt;", "&lt;"},
      {"&amp;quot;", "&quot;"},  // decoded once
      {"&quot;q&quot;", "\"q\""},
      {"1 < 2 > 0", "1  0"},
      {"a<>b", "a<>b"},
      {"a<<b>c", "ac"},
      {"a < b", "a < b"},  // no ">" after it: no tag
      {"<a\nhref=x>link</a>", "link"},
      {"a &nbsp; b", "a   b"},
      {"&#39; &apos;", "&#39; &apos;"},
      {"", ""},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(plain_text_from_html(html), text) << html;
}

// Each list item on a line of its own, whether the markup puts line feeds between the
// items (as markdown-it does) or not, and without blank lines between them.
TEST(PlainTextFromHtml, ListItemsStayOnTheirOwnLines) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<ul><li>one</li><li>two</li></ul>", "one\ntwo\n"},
      {"<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n", "\none\ntwo\n\n"},
      {"<ol start=\"3\"><li value=\"3\">three</li><li\nclass=x>four</li></ol>", "three\nfour\n"},
      {"<p>Before</p><ul><li>a</li></ul><p>after</p>", "Before\na\nafter\n"},
      {"text<ul><li>a</li></ul>more", "text\na\nmore"},
      {"<ul><li>one<ul><li>inner</li></ul></li><li>two</li></ul>", "one\ninner\ntwo\n"},
      {"<ul>\n<li>\n<p>loose</p>\n</li>\n</ul>\n", "\n\nloose\n\n\n\n"},
      {"<li/>x", "x"},
      {"<LI>a</LI><LI>b</LI>", "ab"},  // like <BR>: only the lower-case tag counts
      {"<link rel=x><lis>a</lis>", "a"},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(plain_text_from_html(html), text) << html;
}

}  // namespace
}  // namespace postwren::html
