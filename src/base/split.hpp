// A text cut at every separator: "a.b." at '.' is "a", "b" and "". The pieces view the
// text, which must outlive them.
#pragma once

#include <string_view>
#include <vector>

namespace postwren::base {

inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace postwren::base
