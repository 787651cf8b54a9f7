// Keeps HTML from outside within what the HTML parser handles in reasonable time and
// memory. The parser's work per tag grows with the depth of the open elements, and
// freeing its tree recurses once per level, so a page nested a hundred thousand levels
// deep would take minutes or overflow the stack. Like browsers, which stop nesting
// elements past a fixed depth, the guard leaves out the start tags (and their end
// tags) that would open elements beyond `max_depth`, and every tag once
// `max_elements` tags (start and end tags both count) have passed; their text stays.
// Ordinary pages come out byte for byte.
//
// The depth is estimated by a small model of the HTML tree builder (implied end tags,
// end tags that only close elements in scope, formatting elements that are reopened),
// built so that it rather counts too deep than too shallow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace postwren::html {

struct NestingLimits {
  std::size_t max_depth = 512;
  std::size_t max_elements = 100'000;
};

std::string limit_nesting(std::string_view html, NestingLimits limits = {});

}  // namespace postwren::html
