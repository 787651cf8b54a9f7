// The shell's accelerator notation: modifiers and one key joined by "+", such as
// "CmdOrCtrl+Shift+Z". CmdOrCtrl (or CommandOrControl) is Control here; Ctrl,
// Control, Shift, Alt, Option and Super are the other modifiers, matched without
// regard to case. The key is a letter, a digit or a name such as F5 or Space.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace postwren::platform::shell {

struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  // A letter in lower case, a digit, or the key's name as written.
  std::string key;

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// An error text names the accelerator and what is wrong with it.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

}  // namespace postwren::platform::shell
