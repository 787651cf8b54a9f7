#include "base/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace postwren::base {
namespace {

// The parts as one line: scheme|authority|userinfo|host|port|path|query|fragment, with
// "-" for a part that is absent (an empty one stays empty).
std::string line_of(const url::Parts& parts) {
  auto part = [](const std::optional<std::string_view>& p) { return p ? std::string(*p) : std::string("-"); };
  return std::string(parts.scheme) + "|" + part(parts.authority) + "|" + part(parts.userinfo) + "|" + part(parts.host) +
         "|" + part(parts.port) + "|" + std::string(parts.path) + "|" + part(parts.query) + "|" + part(parts.fragment);
}

TEST(SplitUrl, FindsThePartsAsWritten) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"HTTPS://User@Example.COM:8443/a/b?x=1#top", "HTTPS|User@Example.COM:8443|User|Example.COM|8443|/a/b|x=1|top"},
      {"mailto:me@example.com", "mailto|-|-|-|-|me@example.com|-|-"},
      {"beaconry-feedback://localhost/?locale=en", "beaconry-feedback|localhost|-|localhost|-|/|locale=en|-"},
      {"file:///tmp/a%20b", "file||-||-|/tmp/a%20b|-|-"},
      {"http:", "http|-|-|-|-||-|-"},
      {"http://h?x", "http|h|-|h|-||x|-"},
      {"http://h/p%2Fq/../r", "http|h|-|h|-|/p%2Fq/../r|-|-"},
      // The fragment begins at the first "#", the query at the first "?" before it.
      {"x:?a?b#c#d", "x|-|-|-|-||a?b|c#d"},
      {"x:#f?q", "x|-|-|-|-||-|f?q"},
      {"x://h#f/g", "x|h|-|h|-||-|f/g"},
      // The userinfo ends at the last "@", the port begins at the first ":" after the host.
      {"http://a:b@h/", "http|a:b@h|a:b|h|-|/|-|-"},
      {"http://a@b@h:1/", "http|a@b@h:1|a@b|h|1|/|-|-"},
      {"http://h:/", "http|h:|-|h||/|-|-"},
      {"http://h:1:2/", "http|h:1:2|-|h|1:2|/|-|-"},
      {"http://[::1]:1430/", "http|[::1]:1430|-|[::1]|1430|/|-|-"},
      {"http://[::1]/", "http|[::1]|-|[::1]|-|/|-|-"},
      {"http://[::1/", "http|[::1|-|[::1|-|/|-|-"},
      {"http://[::1]x:80/", "http|[::1]x:80|-|[::1]x|80|/|-|-"},
      // Nothing is read as a special scheme would be.
      {"https:\\\\host\\a", "https|-|-|-|-|\\\\host\\a|-|-"},
      {"https:///path", "https||-||-|/path|-|-"},
  };
  for (auto [text, parts] : cases) {
    auto split = url::split_url(text);
    ASSERT_TRUE(split) << text;
    EXPECT_EQ(line_of(*split), parts) << text;
  }
  for (std::string_view relative : {"", "/index.html", "index.html", "1http://x/", "a/b:c", ":x", "ht tp://x/"}) {
    EXPECT_FALSE(url::split_url(relative)) << relative;
  }
}

TEST(SplitUrl, SchemesBeginWithALetter) {
  for (std::string_view scheme : {"http", "A", "x+y-z.1", "postwren-app"}) EXPECT_TRUE(url::is_valid_scheme(scheme));
  for (std::string_view scheme : {"", "1a", "+a", "a b", "a_b", "a/b", "\xC3\xA9"}) {
    EXPECT_FALSE(url::is_valid_scheme(scheme)) << scheme;
  }
}

TEST(ParsePort, ReadsDecimalDigitsUpTo65535) {
  using url::PortError;
  struct Case {
    std::string_view digits;
    std::expected<std::optional<std::uint16_t>, PortError> port;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"0", 0},
      {"00080", 80},
      {"65535", 65535},
      {"65536", std::unexpected(PortError::out_of_range)},
      {"99999a", std::unexpected(PortError::out_of_range)},  // the value is past the cap before the letter
      {"12a", std::unexpected(PortError::not_a_number)},
      {"a99999", std::unexpected(PortError::not_a_number)},
      {"+80", std::unexpected(PortError::not_a_number)},
      {"-1", std::unexpected(PortError::not_a_number)},
      {" 80", std::unexpected(PortError::not_a_number)},
      {"8o", std::unexpected(PortError::not_a_number)},
  };
  for (const auto& c : cases) EXPECT_EQ(url::parse_port(c.digits), c.port) << c.digits;
}

TEST(HttpUrl, NormalFormOfTheStandard) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://Analytics.Example.COM/api", "https://analytics.example.com/api"},
      {"HTTPS://host", "https://host/"},
      {"https://host:443/x", "https://host/x"},
      {"http://host:80/", "http://host/"},
      {"http://host:443/", "http://host:443/"},
      {"https://host:8443", "https://host:8443/"},
      {"https://host:/x", "https://host/x"},
      {"https://host//api/v0/events", "https://host//api/v0/events"},
      {"https://host/a/./b/../c", "https://host/a/c"},
      {"https://host/a/%2E%2e/b", "https://host/b"},
      {"https://host/a/..", "https://host/"},
      {"https://host/a/.", "https://host/a/"},
      {"https://host/../../a", "https://host/a"},
      {"https:\\\\host\\a\\b", "https://host/a/b"},
      {"https:host/x", "https://host/x"},
      {"https:////host", "https://host/"},
      {"https://host/p?a\\b#c\\d", "https://host/p?a\\b#c\\d"},
      {"  https://host/a b\t\n  ", "https://host/a%20b"},
      {"ht\ttps://ho\nst/", "https://host/"},
      {"https://host/é?q=\"x\" y#<f>", "https://host/%C3%A9?q=%22x%22%20y#%3Cf%3E"},
      {"https://host/?'#'` ", "https://host/?%27#'%60"},
      {"https://host/{a}?{a}", "https://host/%7Ba%7D?{a}"},
      {"https://[0:0:0:0:0:0:0:1]:3000/", "https://[::1]:3000/"},
      {"https://[2001:DB8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/"},
      {"https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/"},
      {"https://127.0.0.1./", "https://127.0.0.1/"},
      {"https://h%6Fst/", "https://host/"},
  };
  for (auto [text, href] : cases) {
    auto parsed = url::parse_http_url(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(parsed->href, href) << text;
  }
  auto parsed = url::parse_http_url("HTTP://[::1]:8080/x");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->scheme, "http");
  EXPECT_EQ(parsed->host, "[::1]");
  EXPECT_EQ(parsed->port, 8080);
}

TEST(HttpUrl, RefusesWhatMakesNoServerAddress) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "relative URL without a base"},
      {"analytics.example.com/api", "relative URL without a base"},
      {"/api/v0/events", "relative URL without a base"},
      {"ftp://host/", "unsupported scheme `ftp`"},
      {"FTP://host:99999/", "unsupported scheme `ftp`"},
      {"https://", "empty host"},
      {"https://?x", "empty host"},
      {"https://:99999/", "empty host"},  // the host is read before the port
      {"https://host:99999/", "port out of range"},
      {"https://host:12a/", "invalid port"},
      {"https://host:1:2/", "invalid port"},
      {"https://user:secret@host/", "user names and passwords are not supported"},
      {"https://@host:99999/", "user names and passwords are not supported"},
      {"https://ho st/", "forbidden character in host"},
      {"https://ho%00st/", "forbidden character in host"},
      {"https://h%zzst/", "forbidden character in host"},
      {"https://bücher.example/", "host names outside ASCII are not supported"},
      {"https://127.1/", "only dotted-decimal IPv4 addresses are supported"},
      {"https://0x7f.0.0.1/", "only dotted-decimal IPv4 addresses are supported"},
      {"https://[::1/", "invalid IPv6 address"},
      {"https://[::g]/", "invalid IPv6 address"},
  };
  for (auto [text, error] : cases) {
    auto parsed = url::parse_http_url(text);
    ASSERT_FALSE(parsed) << text << " gave " << parsed->href;
    EXPECT_EQ(parsed.error(), error) << text;
  }
}

TEST(HttpUrl, KnowsTheLoopbackHosts) {
  for (const char* text : {"http://localhost:3000", "http://127.0.0.1/", "http://127.8.9.10/", "http://[::1]/"}) {
    EXPECT_TRUE(url::parse_http_url(text)->is_loopback()) << text;
  }
  for (const char* text : {"http://128.0.0.1/", "http://localhost.example/", "http://[::2]/", "http://host/"}) {
    EXPECT_FALSE(url::parse_http_url(text)->is_loopback()) << text;
  }
}

TEST(PercentEncoding, EscapesTheGivenBytesAndDecodesStrictly) {
  struct Case {
    std::string_view text;
    url::ByteSet escaped;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"owner/re po~é", ~url::kUnreserved, "owner%2Fre%20po~%C3%A9"},
      {"A-Za-z0-9._~", ~url::kUnreserved, "A-Za-z0-9._~"},
      {"@scope/name", url::ByteSet("/"), "@scope%2Fname"},
      {"a (b) <c>", url::ByteSet(" ()<>"), "a%20%28b%29%20%3Cc%3E"},
      {std::string_view("\0\x7F\xFF", 3), url::ByteSet::range(0x00, 0x1F) | url::ByteSet::range(0x7F, 0xFF),
       "%00%7F%FF"},
      {"as is", url::ByteSet(), "as is"},
  };
  for (const auto& c : cases) {
    const std::string encoded = url::percent_encode(c.text, c.escaped);
    EXPECT_EQ(encoded, c.encoded) << c.text;
    EXPECT_EQ(url::percent_decode(encoded), std::string(c.text)) << c.encoded;
  }
  EXPECT_EQ(url::percent_decode("%2f%2F%41b"), "//Ab");
  for (std::string_view bad : {"%", "a%4", "%zz", "%4g", "%%41", "100%"}) EXPECT_FALSE(url::percent_decode(bad)) << bad;
}

}  // namespace
}  // namespace postwren::base
