/*
 * Takes a version apart from its right end: build metadata is cut off first, then the pre-release,
 * and what is left must be exactly three numbers. The first part that breaks a rule ends the parse
 * with its reason, wrapped together with the whole input text.
 */
#include "platform/shell/semver.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "base/split.hpp"

namespace postwren::platform::shell {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Why the dot-separated identifiers are invalid, or empty when they are fine.
std::string identifiers_problem(std::string_view text, bool numbers_strict) {
  for (auto id : base::split(text, '.')) {
    if (id.empty()) return "empty identifier";
    if (!std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; })) {
      return "invalid character in identifier";
    }
    // A lone "0" passes and "01" fails, while "01a" passes because it is not all digits.
    if (numbers_strict && is_digits(id) && id.size() > 1 && id[0] == '0') return "leading zero in numeric identifier";
  }
  return {};
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return std::unexpected("invalid version `" + std::string(text) + "`: " + std::string(why));
  };
  SemVer version;
  std::string_view core = text;
  // Cut before the dash is looked for, since build metadata may hold hyphens: "1.0.0+a-b" has no
  // pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (auto problem = identifiers_problem(version.build, false); !problem.empty()) return invalid(problem);
    core = core.substr(0, plus);
  }
  // Only the first dash separates; "1.0.0-x-y" gives the pre-release "x-y".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(core.substr(dash + 1));
    if (auto problem = identifiers_problem(version.pre, true); !problem.empty()) return invalid(problem);
    core = core.substr(0, dash);
  }
  const auto numbers = base::split(core, '.');
  if (numbers.size() != 3) return invalid("expected major.minor.patch");
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto n = numbers[i];
    if (!is_digits(n)) return invalid("expected a number");
    if (n.size() > 1 && n[0] == '0') return invalid("leading zero");
    // The text is known to be all digits, so this fails only above 18446744073709551615.
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), *fields[i]);
    if (ec != std::errc()) return invalid("number too large");
  }
  return version;
}

}  // namespace postwren::platform::shell
