/*
 * Rewrites a snake_case key in the requested style: Camel drops underscores and upper-cases the
 * character after them, so "io_cause" becomes "ioCause".
 */
#include "base/json/form.hpp"

#include "base/ascii.hpp"

namespace postwren::base::json {

std::string key_in(KeyStyle style, std::string_view snake_key) {
  std::string out;
  out.reserve(snake_key.size());
  bool upper = false;
  for (char c : snake_key) {
    if (style == KeyStyle::Camel && c == '_') {
      upper = true;
      continue;
    }
    out += upper ? ascii::to_upper(c) : c;
    upper = false;
  }
  return out;
}

}  // namespace postwren::base::json
