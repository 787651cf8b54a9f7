// The analytics configuration from the application key and options, and the URL
// form of its endpoints.
#include "analytics/config.hpp"

#include <gtest/gtest.h>

#include "test_support/log_capture.hpp"

namespace postwren::beaconry {
namespace {

using base::log::Level;

// The target passed to each logs.has() check in these tests, so the checks tie a message to the
// module that logs it as well as to its text.
constexpr std::string_view kTarget = "beaconry::config";

TEST(AnalyticsConfig, TheKeysKindDecidesWhetherAHostIsNeeded) {
  struct Case {
    std::string key;
    std::optional<std::string> host;
    std::string events_url;  // empty: disabled
  };
  // The part between the first two dashes is what counts, and it is matched with its case:
  // "A-qz-1" and "A-dev-1" are refused. The second dash is required but nothing need follow it, so
  // "A-QZ-" passes and "A-QZ" does not. In "A--QZ-1" that middle part is empty. The first part may
  // differ, as "B-QZ-1" shows.
  const Case cases[] = {
      {"A-QZ-0123456789", "https://analytics.example", "https://analytics.example/api/v0/events"},
      {"A-QZ-", "https://analytics.example", "https://analytics.example/api/v0/events"},
      {"B-QZ-1", "https://analytics.example", "https://analytics.example/api/v0/events"},
      {"A-DEV-1", "https://analytics.example", "https://analytics.example/api/v0/events"},
      {"A-DEV-1", std::nullopt, "http://localhost:3000/api/v0/events"},
      {"A-QZ-0123456789", std::nullopt, ""},
      {"", "https://analytics.example", ""},
      {"A--QZ-1", "https://analytics.example", ""},
      {"A-QZ", "https://analytics.example", ""},
      {"A-qz-1", "https://analytics.example", ""},
      {"A-dev-1", std::nullopt, ""},
      {"A-XY-1", "https://analytics.example", ""},
  };
  for (const auto& c : cases) {
    const Config config = Config::make(c.key, Options{.host = c.host});
    // A disabled configuration still holds two parsed URLs and an empty key, so enabled() is what
    // tells it apart, not a missing address.
    if (c.events_url.empty()) {
      EXPECT_FALSE(config.enabled()) << c.key;
      EXPECT_EQ(config.app_key, "") << c.key;
      EXPECT_EQ(config.events_url.href, "http://localhost:3000/") << c.key;
      EXPECT_EQ(config.feedback_url.href, "http://localhost:3000/") << c.key;
    } else {
      EXPECT_TRUE(config.enabled()) << c.key;
      EXPECT_EQ(config.app_key, c.key);
      EXPECT_EQ(config.events_url.href, c.events_url) << c.key;
      // Six is the length of "events": the row's ".../api/v0/events" is cut back to ".../api/v0/"
      // and becomes ".../api/v0/feedback". This relies on each enabled row ending in that word.
      auto feedback = c.events_url.substr(0, c.events_url.size() - 6) + "feedback";
      EXPECT_EQ(config.feedback_url.href, feedback) << c.key;
    }
  }
}

// The endpoint path is appended as text, not resolved as a URL reference. Resolving
// "/api/v0/feedback" against the host would drop "/beacon" and would not give the double slash.
TEST(AnalyticsConfig, EndpointsAreTheHostTextFollowedByTheirPaths) {
  const Options with_slash{.host = "https://analytics.example/"};
  EXPECT_EQ(Config::make("A-QZ-1", with_slash).events_url.href, "https://analytics.example//api/v0/events");
  const Options with_path{.host = "https://analytics.example/beacon"};
  EXPECT_EQ(Config::make("A-QZ-1", with_path).feedback_url.href, "https://analytics.example/beacon/api/v0/feedback");
}

TEST(AnalyticsConfig, FlushIntervalKeepsItsNanoseconds) {
  EXPECT_EQ(Config::make("A-DEV-1", {}).flush_interval, std::chrono::seconds(60));
  // One nanosecond above 1.5 seconds: rounding to milliseconds or seconds anywhere on the way
  // would change the value and fail the check.
  const Options options{.flush_interval = std::chrono::nanoseconds(1'500'000'001)};
  EXPECT_EQ(Config::make("A-DEV-1", options).flush_interval, std::chrono::nanoseconds(1'500'000'001));
  EXPECT_EQ(Config::disabled().flush_interval, std::chrono::seconds(60));
}

TEST(AnalyticsConfig, SaysWhyTrackingIsOffWithoutShowingTheKey) {
  test_support::ScopedLogCapture logs;
  (void)Config::make("", {});
  EXPECT_TRUE(logs.has(Level::Debug, kTarget, "The Beaconry App Key '' is invalid. Tracking will be disabled."));
  (void)Config::make("A-XY-0123456789", {});
  // The mask keeps the length: 5 of this key's 15 characters stay readable and 10 become stars.
  // The shorter keys in the next test show 5 of 10 and 4 of 8, so at most half of those is
  // readable.
  EXPECT_TRUE(
      logs.has(Level::Debug, kTarget, "The Beaconry App Key 'A-XY-**********' is invalid. Tracking will be disabled."));
  (void)Config::make("A-QZ-0123456789", {});
  EXPECT_TRUE(logs.has(Level::Debug, kTarget,
                       "Host parameter must be defined when using Self-Hosted App Key. Tracking will be disabled."));
  // Looks through every captured record, not only the expected ones, so an additional log line
  // that quotes the digits fails too.
  for (const auto& r : logs.sink().records()) {
    EXPECT_EQ(r.message.find("0123456789"), std::string::npos) << r.message;
  }
}

// Problems that would otherwise stop the program disable tracking instead.
TEST(AnalyticsConfig, AnUnusableKeyOrAddressDisablesTracking) {
  test_support::ScopedLogCapture logs;
  struct Case {
    std::string key;
    std::string host;
    std::string message;
  };
  // Newline and 0x7f are control characters, which a header value may not hold. The five messages
  // all differ, so although one capture serves the whole loop, a row cannot pass on the message of
  // an earlier row. These refusals are logged as warnings, unlike the debug lines for malformed
  // keys.
  const Case cases[] = {
      {"A-QZ-01\n23", "https://analytics.example",
       "The Beaconry App Key 'A-QZ-*****' is not a valid header value. Tracking will be disabled."},
      {"A-QZ-01\x7f", "https://analytics.example",
       "The Beaconry App Key 'A-QZ****' is not a valid header value. Tracking will be disabled."},
      {"A-QZ-1", "analytics.example",
       "The analytics server address is not a usable URL (relative URL without a base). Tracking will be disabled."},
      {"A-QZ-1", "https://user:pw@analytics.example",
       "The analytics server address is not a usable URL (user names and passwords are not supported). Tracking "
       "will be disabled."},
      {"A-QZ-1", "http://analytics.example",
       "The analytics server address must use https unless it is a loopback address. Tracking will be disabled."},
  };
  for (const auto& c : cases) {
    const Config config = Config::make(c.key, Options{.host = c.host});
    EXPECT_FALSE(config.enabled()) << c.host;
    EXPECT_TRUE(logs.has(Level::Warn, kTarget, c.message)) << c.message;
  }
  // Tabs and bytes beyond ASCII are header bytes; plain http to this machine is fine.
  EXPECT_TRUE(Config::make("A-QZ-\t\xC3\xA9", Options{.host = "https://analytics.example"}).enabled());
  EXPECT_TRUE(Config::make("A-QZ-1", Options{.host = "http://127.0.0.1:3000"}).enabled());
}

}  // namespace
}  // namespace postwren::beaconry
