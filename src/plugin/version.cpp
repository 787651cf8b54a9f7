/*
 * Splits version texts at their dots for two uses. Ordering counts a part it cannot read as 0,
 * while validation refuses the text. The parts are views into the caller's text and hold only as
 * long as it does.
 */
#include "plugin/version.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ascii.hpp"

namespace postwren::plugin::version {

namespace {

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), base::ascii::is_digit); }

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

std::uint32_t part_number(std::string_view part) {
  part = part.substr(0, part.find_first_of("-+"));
  std::uint32_t n = 0;
  // all_digits holds for an empty part, so emptiness needs its own test.
  if (part.empty() || !all_digits(part)) return 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  return ec == std::errc() && end == part.data() + part.size() ? n : 0;
}

std::vector<std::uint32_t> numbers(std::string_view version) {
  // find_first_not_of gives npos for a text of nothing but "v"s; the min keeps remove_prefix
  // within the text.
  version.remove_prefix(std::min(version.find_first_not_of('v'), version.size()));
  std::vector<std::uint32_t> out;
  // The split comes before the cut at "-", so "1.2.3-beta.4" becomes 1, 2, 3, 4.
  for (auto part : split_dots(version)) out.push_back(part_number(part));
  return out;
}

}  // namespace

std::strong_ordering compare_versions(std::string_view first, std::string_view second) {
  const auto a = numbers(first);
  const auto b = numbers(second);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint32_t x = i < a.size() ? a[i] : 0;
    const std::uint32_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

AppResult<void> validate_plugin_version(std::string_view version) {
  const auto parts = split_dots(version);
  const auto invalid = [&] {
    return std::unexpected(AppError::plugin("invalid plugin version: " + std::string(version)));
  };
  if (parts.size() != 3) return invalid();
  for (auto part : parts) {
    if (part.empty() || !all_digits(part)) return invalid();
  }
  if (parts[2].size() == 4) {
    int n = 0;
    std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), n);
    // The four digits read as day * 100 + number: 1507 is day 15, number 7. 0012 has day 0, 1500
    // has number 0 and 3200 has day 32, so those are refused.
    if (n < 100 || n > 3199 || n % 100 == 0) {
      return std::unexpected(AppError::plugin("invalid release version: " + std::string(version)));
    }
  }
  return {};
}

}  // namespace postwren::plugin::version
