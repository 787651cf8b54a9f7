/*
 * Reads an accelerator from left to right, cutting it at each plus sign. Each part before the last
 * must be a modifier and sets its flag; the last must be the key. The first part that breaks this
 * ends the parse with an error, and the flags set so far are dropped.
 */
#include "platform/shell/accelerator.hpp"

#include "base/ascii.hpp"

namespace postwren::platform::shell {

namespace {

// Sets the modifier `token` names; false when it names none.
bool apply_modifier(Accelerator& a, std::string_view token) {
  const std::string t = base::ascii::to_lower(token);
  if (t == "cmdorctrl" || t == "commandorcontrol" || t == "ctrl" || t == "control") {
    a.control = true;
  } else if (t == "shift") {
    a.shift = true;
  } else if (t == "alt" || t == "option") {
    a.alt = true;
  } else if (t == "super" || t == "cmd" || t == "command" || t == "meta") {
    a.super = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return std::unexpected("invalid accelerator `" + std::string(text) + "`: " + std::string(why));
  };
  Accelerator a;
  std::size_t start = 0;
  while (true) {
    const auto plus = text.find('+', start);
    const std::string_view token = text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
    // Catches an empty text and a leading, doubled or trailing plus. "Ctrl++" ends here: after
    // "Ctrl" the next part starts at the second plus and has no length.
    if (token.empty()) return invalid("empty part");
    if (plus == std::string_view::npos) {
      if (apply_modifier(a, token)) return invalid("no key after the modifiers");
      a.key = token.size() == 1 ? base::ascii::to_lower(token) : std::string(token);
      return a;
    }
    if (!apply_modifier(a, token)) return invalid("unknown modifier `" + std::string(token) + "`");
    start = plus + 1;
  }
}

}  // namespace postwren::platform::shell
