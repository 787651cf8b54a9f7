// The analytics configuration from the application key and options, and the URL
// form of its endpoints.
#include <gtest/gtest.h>

#include "analytics/config.hpp"
#include "analytics/url.hpp"
#include "test_support/log_capture.hpp"

namespace postwren::beaconry {
namespace {

using base::log::Level;

constexpr std::string_view kTarget = "beaconry::config";

TEST(AnalyticsUrl, NormalFormOfTheStandard) {
  struct Case {
    std::string text;
    std::string href;
  };
  const Case cases[] = {
      {"https://Analytics.Example.COM/api", "https://analytics.example.com/api"},
      {"HTTPS://host", "https://host/"},
      {"https://host:443/x", "https://host/x"},
      {"http://host:80/", "http://host/"},
      {"https://host:8443", "https://host:8443/"},
      {"https://host:/x", "https://host/x"},
      {"https://host//api/v0/events", "https://host//api/v0/events"},
      {"https://host/a/./b/../c", "https://host/a/c"},
      {"https://host/a/%2E%2e/b", "https://host/b"},
      {"https://host/a/..", "https://host/"},
      {"https:\\\\host\\a\\b", "https://host/a/b"},
      {"  https://host/a b\t\n  ", "https://host/a%20b"},
      {"https://host/é?q=\"x\" y#<f>", "https://host/%C3%A9?q=%22x%22%20y#%3Cf%3E"},
      {"https://[0:0:0:0:0:0:0:1]:3000/", "https://[::1]:3000/"},
      {"https://[2001:DB8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/"},
      {"https://127.0.0.1./", "https://127.0.0.1/"},
      {"https://h%6Fst/", "https://host/"},
  };
  for (const auto& c : cases) {
    auto url = parse_http_url(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error();
    EXPECT_EQ(url->href, c.href) << c.text;
  }
}

TEST(AnalyticsUrl, RefusesWhatMakesNoServerAddress) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "relative URL without a base"},
      {"analytics.example.com/api", "relative URL without a base"},
      {"/api/v0/events", "relative URL without a base"},
      {"ftp://host/", "unsupported scheme `ftp`"},
      {"https://", "empty host"},
      {"https://?x", "empty host"},
      {"https://host:99999/", "port out of range"},
      {"https://host:12a/", "invalid port"},
      {"https://user:secret@host/", "user names and passwords are not supported"},
      {"https://ho st/", "forbidden character in host"},
      {"https://ho%00st/", "forbidden character in host"},
      {"https://bücher.example/", "host names outside ASCII are not supported"},
      {"https://127.1/", "only dotted-decimal IPv4 addresses are supported"},
      {"https://0x7f.0.0.1/", "only dotted-decimal IPv4 addresses are supported"},
      {"https://[::1/", "invalid IPv6 address"},
      {"https://[::g]/", "invalid IPv6 address"},
  };
  for (const auto& c : cases) {
    auto url = parse_http_url(c.text);
    ASSERT_FALSE(url) << c.text << " gave " << url->href;
    EXPECT_EQ(url.error(), c.error) << c.text;
  }
}

TEST(AnalyticsUrl, KnowsTheLoopbackHosts) {
  for (const char* text : {"http://localhost:3000", "http://127.0.0.1/", "http://127.8.9.10/", "http://[::1]/"}) {
    EXPECT_TRUE(parse_http_url(text)->is_loopback()) << text;
  }
  for (const char* text : {"http://128.0.0.1/", "http://localhost.example/", "http://[::2]/", "http://host/"}) {
    EXPECT_FALSE(parse_http_url(text)->is_loopback()) << text;
  }
}

TEST(AnalyticsConfig, TheKeysKindDecidesWhetherAHostIsNeeded) {
  struct Case {
    std::string key;
    std::optional<std::string> host;
    std::string events_url;  // empty: disabled
  };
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
    if (c.events_url.empty()) {
      EXPECT_FALSE(config.enabled()) << c.key;
      EXPECT_EQ(config.app_key, "") << c.key;
      EXPECT_EQ(config.events_url.href, "http://localhost:3000/") << c.key;
      EXPECT_EQ(config.feedback_url.href, "http://localhost:3000/") << c.key;
    } else {
      EXPECT_TRUE(config.enabled()) << c.key;
      EXPECT_EQ(config.app_key, c.key);
      EXPECT_EQ(config.events_url.href, c.events_url) << c.key;
      auto feedback = c.events_url.substr(0, c.events_url.size() - 6) + "feedback";
      EXPECT_EQ(config.feedback_url.href, feedback) << c.key;
    }
  }
}

TEST(AnalyticsConfig, EndpointsAreTheHostTextFollowedByTheirPaths) {
  const Options with_slash{.host = "https://analytics.example/"};
  EXPECT_EQ(Config::make("A-QZ-1", with_slash).events_url.href, "https://analytics.example//api/v0/events");
  const Options with_path{.host = "https://analytics.example/beacon"};
  EXPECT_EQ(Config::make("A-QZ-1", with_path).feedback_url.href, "https://analytics.example/beacon/api/v0/feedback");
}

TEST(AnalyticsConfig, FlushIntervalKeepsItsNanoseconds) {
  EXPECT_EQ(Config::make("A-DEV-1", {}).flush_interval, std::chrono::seconds(60));
  const Options options{.flush_interval = std::chrono::nanoseconds(1'500'000'001)};
  EXPECT_EQ(Config::make("A-DEV-1", options).flush_interval, std::chrono::nanoseconds(1'500'000'001));
  EXPECT_EQ(Config::disabled().flush_interval, std::chrono::seconds(60));
}

TEST(AnalyticsConfig, SaysWhyTrackingIsOffWithoutShowingTheKey) {
  test_support::ScopedLogCapture logs;
  (void)Config::make("", {});
  EXPECT_TRUE(logs.has(Level::Debug, kTarget, "The Beaconry App Key '' is invalid. Tracking will be disabled."));
  (void)Config::make("A-XY-0123456789", {});
  EXPECT_TRUE(logs.has(Level::Debug, kTarget,
                       "The Beaconry App Key 'A-XY-**********' is invalid. Tracking will be disabled."));
  (void)Config::make("A-QZ-0123456789", {});
  EXPECT_TRUE(logs.has(Level::Debug, kTarget,
                       "Host parameter must be defined when using Self-Hosted App Key. Tracking will be disabled."));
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
