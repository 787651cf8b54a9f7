/*
 * Checks timestamps, held as seconds since 1970 and nanoseconds, on their way to RFC 3339 text and
 * back, and the shape of the local date stamp.
 */
#include "base/timestamp.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace postwren::base {
namespace {

using timestamp::Timestamp;
using timestamp::Zone;

TEST(Timestamp, Rfc3339SpellingsAndFractions) {
  const std::int64_t t = 1765781052;  // 2025-12-15T06:44:12Z
  struct Case {
    std::uint32_t nanos;
    std::string plus_zero;
    std::string trimmed;
  };
  // One spelling writes fractions in groups of three digits, the other drops trailing zeros: half
  // a second is ".500" or ".5", and no fraction leaves out the point.
  const Case cases[] = {
      {0, "2025-12-15T06:44:12+00:00", "2025-12-15T06:44:12Z"},
      {500'000'000, "2025-12-15T06:44:12.500+00:00", "2025-12-15T06:44:12.5Z"},
      {123'456'000, "2025-12-15T06:44:12.123456+00:00", "2025-12-15T06:44:12.123456Z"},
      {123'456'789, "2025-12-15T06:44:12.123456789+00:00", "2025-12-15T06:44:12.123456789Z"},
      {1'000, "2025-12-15T06:44:12.000001+00:00", "2025-12-15T06:44:12.000001Z"},
  };
  for (const auto& c : cases) {
    Timestamp ts{t, c.nanos};
    EXPECT_EQ(timestamp::rfc3339(ts, Zone::PlusZero), c.plus_zero);
    EXPECT_EQ(timestamp::rfc3339_trimmed(ts), c.trimmed);
    // Swaps the six characters of "+00:00" for "Z", as both spell the same instant.
    std::string z = c.plus_zero.substr(0, c.plus_zero.size() - 6) + "Z";
    EXPECT_EQ(timestamp::rfc3339(ts, Zone::Z), z);
    EXPECT_EQ(timestamp::parse_rfc3339(c.plus_zero), ts);
    EXPECT_EQ(timestamp::parse_rfc3339(z), ts);
  }
  EXPECT_EQ(timestamp::rfc3339(Timestamp{0, 0}, Zone::Z), "1970-01-01T00:00:00Z");
  EXPECT_EQ(timestamp::rfc3339(Timestamp{-1, 0}, Zone::Z), "1969-12-31T23:59:59Z");
}

TEST(Timestamp, ParsesAnyOffsetIntoUtc) {
  auto t = timestamp::parse_rfc3339("2024-02-29T08:00:00+08:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(timestamp::rfc3339(*t, Zone::Z), "2024-02-29T00:00:00Z");
  // An offset is subtracted to reach UTC: 00:30 minus -01:30 is 02:00.
  auto w = timestamp::parse_rfc3339("2024-01-01T00:30:00-01:30");
  EXPECT_EQ(timestamp::rfc3339(*w, Zone::Z), "2024-01-01T02:00:00Z");
  // Among these are days missing from the calendar, hour 24, no offset, a point without digits and
  // trailing text.
  for (std::string bad :
       {"", "2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:00:00",
        "2024-01-01T00:00:00.Z", "2024-01-01 00:00:00+0800", "2024-01-01T00:00:00Zjunk"}) {
    EXPECT_FALSE(timestamp::parse_rfc3339(bad)) << bad;
  }
}

TEST(Timestamp, LocalDateStamp) {
  // The date depends on the clock and time zone, so only its eight digits are checked.
  EXPECT_TRUE(std::regex_match(timestamp::local_date_stamp(), std::regex("[0-9]{8}")));
}

}  // namespace
}  // namespace postwren::base
