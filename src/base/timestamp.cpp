/*
 * Converts between Unix seconds and UTC calendar dates by integer arithmetic, and writes and reads
 * RFC 3339 text on top of that. Formatting runs from a Timestamp through date_time, to_civil_utc
 * and civil_from_days; parsing checks the text, then goes back through days_from_civil and takes
 * off the offset. Splits into days and seconds round down, so moments before 1970 keep a
 * non-negative time of day and fraction. Local time enters through local_format alone.
 */
#include "base/timestamp.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace postwren::base::timestamp {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  // An era is 400 years or 146097 days; taking off 399 first makes negative years round down, so
  // yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 gives the days before it: 0, 31, 61, 92. The -3
  // wraps in unsigned arithmetic and still yields 0 for March.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Taking out the leap days leaves 365 per year. The last term matters on day 146096 alone, where
  // 145999 / 365 gives 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// C++ division truncates toward zero, so a remainder with mixed signs needs one less: -1 by 86400
// gives -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string date_time(std::int64_t seconds) {
  Civil c = to_civil_utc(seconds);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

std::string local_format(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // strftime returns 0 when the text does not fit, which gives an empty string.
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace

Civil to_civil_utc(std::int64_t unix_seconds) {
  // Second -1 is day -1 with 86399 left over, which reads as 1969-12-31 23:59:59.
  std::int64_t days = floor_div(unix_seconds, 86400);
  std::int64_t rest = unix_seconds - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  return Civil{static_cast<int>(y),
               static_cast<int>(m),
               static_cast<int>(d),
               static_cast<int>(rest / 3600),
               static_cast<int>(rest % 3600 / 60),
               static_cast<int>(rest % 60)};
}

Timestamp now() {
  auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return Timestamp{floor_div(ns, 1'000'000'000),
                   static_cast<std::uint32_t>(ns - floor_div(ns, 1'000'000'000) * 1'000'000'000)};
}

std::int64_t now_unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string rfc3339(Timestamp t, Zone zone) {
  std::string out = date_time(t.seconds);
  if (t.nanos != 0) {
    char frac[16];
    if (t.nanos % 1'000'000 == 0) {
      std::snprintf(frac, sizeof frac, ".%03u", t.nanos / 1'000'000);
    } else if (t.nanos % 1'000 == 0) {
      std::snprintf(frac, sizeof frac, ".%06u", t.nanos / 1'000);
    } else {
      std::snprintf(frac, sizeof frac, ".%09u", t.nanos);
    }
    out += frac;
  }
  out += zone == Zone::Z ? "Z" : "+00:00";
  return out;
}

std::string rfc3339_trimmed(Timestamp t) {
  std::string out = date_time(t.seconds);
  if (t.nanos != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09u", t.nanos);
    // nanos is not zero here, so trimming stops at a non-zero digit before it reaches the point.
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

std::optional<Timestamp> parse_rfc3339(std::string_view s) {
  std::size_t i = 0;
  // Moves i and sets out only when all n characters are digits.
  auto digits = [&](std::size_t n, int& out) {
    if (i + n > s.size()) return false;
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    i += n;
    return true;
  };
  auto expect = [&](auto pred) {
    if (i >= s.size() || !pred(s[i])) return false;
    ++i;
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!digits(4, year) || !expect([](char c) { return c == '-'; }) || !digits(2, month) ||
      !expect([](char c) { return c == '-'; }) || !digits(2, day) ||
      !expect([](char c) { return c == 'T' || c == 't' || c == ' '; }) || !digits(2, hour) ||
      !expect([](char c) { return c == ':'; }) || !digits(2, minute) || !expect([](char c) { return c == ':'; }) ||
      !digits(2, second)) {
    return std::nullopt;
  }
  static const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > month_days[month - 1] || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  std::uint32_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    // The first digit weighs 100,000,000 ns, so ".5" gives 500,000,000; after nine digits the
    // scale is 0 and further ones are read but add nothing.
    std::uint64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += static_cast<std::uint32_t>((s[i] - '0') * scale);
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int offset_minutes = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int sign = s[i] == '-' ? -1 : 1;
    ++i;
    int oh, om;
    if (!digits(2, oh) || !expect([](char c) { return c == ':'; }) || !digits(2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Local time minus its offset is UTC: 08:00 at +08:00 gives 00:00, and the day may change with
  // it.
  std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
  return Timestamp{seconds, nanos};
}

std::string local_date_stamp() { return local_format("%Y%m%d"); }

}  // namespace postwren::base::timestamp
