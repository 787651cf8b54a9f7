/*
 * Compares pairing tokens and judges Origin headers, both without any state.
 */
#include "bridge/access.hpp"

#include "base/ascii.hpp"

namespace postwren::bridge::access {

bool tokens_match(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // Differences are gathered instead of returning at the first one, so the time taken does not
    // show where the tokens diverge.
    difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i]);
  }
  return difference == 0;
}

bool is_refused_origin(std::string_view origin) {
  origin = base::ascii::trim_blanks(origin);
  // The colon keeps longer schemes that merely begin with "http" from matching.
  return base::ascii::starts_with_ignoring_case(origin, "http:") ||
         base::ascii::starts_with_ignoring_case(origin, "https:") || origin == "null";
}

}  // namespace postwren::bridge::access
