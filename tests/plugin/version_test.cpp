/*
 * Exercises two readings of a version string that differ in strictness. The comparison takes
 * whatever text it is given and puts it in order, part by part, while the validation accepts three
 * numeric parts and refuses the rest with a message that quotes the input. So "v1.0.0" is refused
 * by the second, though the first skips a leading v. Both tests are tables walked by a loop, and
 * each check prints its row on failure.
 */
#include "plugin/version.hpp"

#include <gtest/gtest.h>

namespace postwren::plugin::version {
namespace {

TEST(CompareVersions, NumericPartByPart) {
  using O = std::strong_ordering;
  struct Case {
    const char* a;
    const char* b;
    O order;
  };
  // A part that is missing or does not start with a digit counts as 0, and text after the digits
  // is dropped. Dots split even inside a suffix: "1.2.3-beta" equals "1.2.3", but "1.2.3-beta.4"
  // has a fourth part, 4 against 0, and is greater.
  const Case cases[] = {
      {"v1.2.3", "1.2.3", O::equal},
      {"vv1.2.3", "1.2.3", O::equal},
      {"V1.2.3", "1.0.0", O::less},  // a capital V makes the first part 0
      {"1.2", "1.2.0", O::equal},
      {"1.2", "1.2.0.0", O::equal},
      {"1.10.0", "1.9.9", O::greater},
      {"1.02", "1.2", O::equal},
      {"1.2.3-beta", "1.2.3", O::equal},
      {"1.2.3-beta.4", "1.2.3", O::greater},
      {"1.2.3+build.5", "1.2.3+build.4", O::greater},
      {"1.2.x", "1.2.0", O::equal},
      {"", "0", O::equal},
      {"1.4294967296", "1.0", O::equal},  // out of range counts as 0
      {"1.4294967295", "1.4294967294", O::greater},
      {"1. 2", "1.0", O::equal},
      {"1..2", "1.0.2", O::equal},
      {"26.07.2101", "26.07.2102", O::less},
      {"26.07.2101", "26.06.3199", O::greater},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // The order is the same seen from the other side.
    EXPECT_EQ(compare_versions(c.b, c.a), 0 <=> c.order) << c.b << " vs " << c.a;
  }
}

TEST(ValidatePluginVersion, CatalogRules) {
  // A four-digit last part must have 01 to 31 in front and must not end in 00, so 0101 and 3199
  // are the outermost values; three or five digits escape that rule.
  const char* valid[] = {"26.07.2101", "1.0.0", "0.0.12345", "26.07.0101", "26.07.3199", "007.0.999", "1.0.99999"};
  for (const char* v : valid) EXPECT_TRUE(validate_plugin_version(v)) << v;

  struct Case {
    const char* version;
    const char* error;
  };
  // A wrong shape and a four-digit last part out of range give different messages.
  const Case invalid[] = {
      {"1.0", "invalid plugin version: 1.0"},
      {"1.0.0.0", "invalid plugin version: 1.0.0.0"},
      {"v1.0.0", "invalid plugin version: v1.0.0"},
      {"1..0", "invalid plugin version: 1..0"},
      {"1.0.0-beta", "invalid plugin version: 1.0.0-beta"},
      {"1.0 .0", "invalid plugin version: 1.0 .0"},
      {"", "invalid plugin version: "},
      {"1.a.0", "invalid plugin version: 1.a.0"},
      {"26.07.0099", "invalid release version: 26.07.0099"},
      {"26.07.0100", "invalid release version: 26.07.0100"},
      {"26.07.2100", "invalid release version: 26.07.2100"},
      {"26.07.3200", "invalid release version: 26.07.3200"},
      {"26.07.0000", "invalid release version: 26.07.0000"},
  };
  for (const auto& c : invalid) {
    auto r = validate_plugin_version(c.version);
    ASSERT_FALSE(r) << c.version;
    EXPECT_EQ(r.error().message(), std::string("Plugin error: ") + c.error);
  }
}

}  // namespace
}  // namespace postwren::plugin::version
