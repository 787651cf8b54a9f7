// The HTML-to-Markdown converter for pages imported from the browser: headings,
// paragraphs, emphasis, links, images, lists, quotes, code and tables become their
// Markdown forms; scripts, styles, forms and embedded media are left out; any other
// element passes its content through.
//
// The input is a web page's HTML, so it is outside input: the conversion never
// recurses, bounds the nesting it hands to the parser (nesting_guard.hpp), and takes
// time and memory in proportion to the text.
#pragma once

#include <string>
#include <string_view>

namespace postwren::html {

std::string html_to_markdown(std::string_view html);

}  // namespace postwren::html
