// Time stamps: RFC 3339 texts in UTC and the local date forms the program writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace postwren::base::timestamp {

// A moment as seconds and nanoseconds since the Unix epoch (UTC).
struct Timestamp {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;

  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

Timestamp now();
std::int64_t now_unix_millis();

enum class Zone {
  PlusZero,  // "+00:00"
  Z,         // "Z"
};

// "2026-12-15T06:44:12+00:00" or "...Z". The fraction is left out when it is zero and
// otherwise has 3, 6 or 9 digits, the fewest that show it exactly, so text order and
// time order agree for equal fraction lengths.
std::string rfc3339(Timestamp t, Zone zone);

// "2026-12-15T06:44:12.1234Z": the fraction as nine digits with trailing zeros
// removed (one to nine digits), left out when zero.
std::string rfc3339_trimmed(Timestamp t);

// Reads an RFC 3339 date-time with any offset ("Z" or "+08:00") and converts it to UTC.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

// The current local date as "%Y%m%d".
std::string local_date_stamp();
// The current local time as "%Y-%m-%d %H:%M".
std::string local_minute_stamp();

// UTC calendar fields of a moment.
struct Civil {
  int year, month, day, hour, minute, second;
};
Civil to_civil_utc(std::int64_t unix_seconds);

}  // namespace postwren::base::timestamp
