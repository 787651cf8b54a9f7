#include "html/plain_text.hpp"

#include <array>
#include <utility>

namespace postwren::html {

namespace {

// Every occurrence of `from`, left to right and without overlaps.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text, start, at - start).append(to);
    start = at + from.size();
  }
  out.append(text, start);
  return out;
}

// Whether `tag` (its angle brackets included) opens or closes a list item: "<li>",
// "<li ...>" or "</li>", in lower case like the break tags.
bool is_list_item_tag(std::string_view tag) {
  if (tag == "</li>") return true;
  if (!tag.starts_with("<li")) return false;
  const char after = tag[3];
  return after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '/';
}

// Removes each "<", one or more characters other than ">", and ">": the leftmost
// such run each time. A "<" with no ">" after it starts nothing, and neither can any
// later "<"; a "<" right before ">" is kept as text.
//
// A list item is a line of its own: where an item's tag stands, a line feed is put
// unless the text has one there already (or, for the closing tag, the markup goes on
// with one), so that "<li>a</li><li>b</li>" and markdown-it's "<li>a</li>\n<li>b</li>"
// both give a line per item.
std::string strip_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto open = text.find('<', i);
    if (open == std::string_view::npos) break;
    const auto close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    if (close == open + 1) {
      out.append(text, i, close - i);
      i = close;
      continue;
    }
    out.append(text, i, open - i);
    i = close + 1;
    const std::string_view tag = text.substr(open, close + 1 - open);
    const bool line_ends_here = out.empty() || out.back() == '\n' || (tag[1] == '/' && text.substr(i, 1) == "\n");
    if (is_list_item_tag(tag) && !line_ends_here) out.push_back('\n');
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace

std::string plain_text_from_html(std::string_view html) {
  static constexpr std::array<std::string_view, 11> kBreaks = {"<br>",  "<br/>", "<br />", "</p>",  "</div>", "</h1>",
                                                               "</h2>", "</h3>", "</h4>",  "</h5>", "</h6>"};
  // &quot; before &amp;, so that "&amp;quot;" decodes once, to "&quot;".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kEntities = {
      {{"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}};
  std::string text(html);
  for (auto tag : kBreaks) text = replace_all(text, tag, "\n");
  text = strip_tags(text);
  for (auto [entity, character] : kEntities) text = replace_all(text, entity, character);
  return text;
}

}  // namespace postwren::html
