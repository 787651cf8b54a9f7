/*
 * Checks the form of random UUIDs, that 200 of them differ, and the length of random bytes.
 */
#include "base/random.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace postwren::base {
namespace {

TEST(Random, UuidV4Form) {
  std::set<std::string> seen;
  // The fixed 4 is the version; 8, 9, a or b carries the variant bits.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 200; ++i) {
    auto id = random::uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(random::bytes(12).size(), 12u);
}

}  // namespace
}  // namespace postwren::base
