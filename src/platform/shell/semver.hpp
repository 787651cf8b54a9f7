// Semantic versions ("1.0.0", "2.1.3-beta.1+build.5"), as the updater compares them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace postwren::platform::shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // empty: a release
  std::string build;  // empty: no build metadata

  bool operator==(const SemVer&) const = default;
};

// Strict: three numbers without leading zeros, then an optional pre-release of
// dot-separated identifiers ([0-9A-Za-z-], numeric ones without leading zeros) and
// optional build metadata. Errors: "invalid version `{text}`: {why}".
std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace postwren::platform::shell
