/*
 * Escapes text in one pass over the input, so the & of an entity just written is not escaped
 * again.
 */
#include "base/markup.hpp"

namespace postwren::base::markup {

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // Multi-byte UTF-8 characters pass here byte by byte, unchanged.
      default: out += c;
    }
  }
  return out;
}

}  // namespace postwren::base::markup
