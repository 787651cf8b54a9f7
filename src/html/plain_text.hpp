// The plain-text alternative of copied HTML.
#pragma once

#include <string>
#include <string_view>

namespace postwren::html {

// Line breaks for <br>, <br/>, <br /> and the closing tags of p, div and h1 to h6;
// then every "<...>" with at least one character inside removed, each list item left
// on a line of its own; then &nbsp;, &lt;, &gt;, &quot; and &amp; decoded, in that
// order, each once. Nothing else: other entities stay, blanks and line feeds are kept
// as they are.
std::string plain_text_from_html(std::string_view html);

}  // namespace postwren::html
