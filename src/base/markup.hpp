// Text placed into HTML or XML.
#pragma once

#include <string>
#include <string_view>

namespace postwren::base::markup {

// `text` as character data or as a quoted attribute value: &, <, >, " and ' written
// as entities, everything else as it is.
std::string escape(std::string_view text);

}  // namespace postwren::base::markup
