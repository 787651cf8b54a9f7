/*
 * Checks that base64 encoding round-trips, including a NUL and high bytes, and that decoding
 * rejects whatever is not canonical.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace postwren::base {
namespace {

TEST(Base64, RoundTripAndStrictDecoding) {
  for (const std::string& s :
       std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
    auto decoded = base64::decode(base64::encode(s));
    ASSERT_TRUE(decoded) << s;
    EXPECT_EQ(*decoded, s);
  }
  EXPECT_EQ(base64::encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  struct Case {
    std::string text;
    std::string error;
  };
  // Symbols are reported as decimal byte values, offsets from 0. In "Zm9=" the '9' stands for 61,
  // binary 111101. Two bytes use just its upper four bits, and the rest must be zero, as in
  // "Zm8=".
  const Case cases[] = {
      {"data:image/png;base64,AAAA", "Invalid symbol 58, offset 4."},
      {"Zm8", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
      {"Zm-_", "Invalid symbol 45, offset 2."},
      {"Zm9=v", "Invalid symbol 61, offset 3."},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = base64::decode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace postwren::base
