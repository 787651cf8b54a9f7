// Where an HTTP request's head ends and how long its body is.
#include <gtest/gtest.h>

#include "bridge/server/http_framing.hpp"

namespace postwren::bridge::server {
namespace {

TEST(HttpFraming, TheHeadEndsAtTheFirstBlankLine) {
  EXPECT_EQ(http_framing::head_length("GET / HTTP/1.1\r\nA: b\r\n\r\nbody"), 24u);
  EXPECT_EQ(http_framing::head_length("GET / HTTP/1.1\nA: b\n\nbody"), 21u);
  EXPECT_EQ(http_framing::head_length("GET / HTTP/1.1\r\n\r\n\n\n"), 18u);
  EXPECT_EQ(http_framing::head_length("GET / HTTP/1.1\n\n\r\n\r\n"), 16u);
  EXPECT_FALSE(http_framing::head_length("GET / HTTP/1.1\r\nA: b\r\n"));
  EXPECT_FALSE(http_framing::head_length(""));
}

TEST(HttpFraming, TheBodyLengthAndWhatIsRefused) {
  constexpr std::size_t kMax = 100;
  struct Case {
    std::string head;
    std::string status;  // empty: accepted
    std::size_t length = 0;
    bool expect_continue = false;
  };
  const Case cases[] = {
      {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", ""},
      {"POST /a HTTP/1.1\r\nContent-Length: 12\r\n\r\n", "", 12},
      {"POST /a HTTP/1.1\r\ncontent-length :  100 \r\n\r\n", "", 100},
      {"POST /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "", 0},
      {"GET /a HTTP/1.1\nContent-Length: 3\n\n", "", 3},
      {"POST /a HTTP/1.1\r\nContent-Length: 7\r\nContent-Length: 7\r\n\r\n", "", 7},
      {"POST /a HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-Continue\r\n\r\n", "", 5, true},
      {"POST /a HTTP/1.1\r\nHost: x\r\n\r\n", "411 Length Required"},
      {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "411 Length Required"},
      {"GET /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", "411 Length Required"},
      {"POST /a HTTP/1.1\r\nContent-Length: 101\r\n\r\n", "413 Payload Too Large"},
      {"POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "400 Bad Request"},
      {"POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "400 Bad Request"},
      {"POST /a HTTP/1.1\r\nContent-Length: 1e2\r\n\r\n", "400 Bad Request"},
      {"POST /a HTTP/1.1\r\nContent-Length:\r\n\r\n", "400 Bad Request"},
      {"POST /a HTTP/1.1\r\nContent-Length: 4, 4\r\n\r\n", "400 Bad Request"},
      {"POST /a HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", "400 Bad Request"},
      // The request line is no header.
      {"POST /Content-Length:3 HTTP/1.1\r\n\r\n", "411 Length Required"},
  };
  for (const auto& c : cases) {
    auto body = http_framing::body_of(c.head, kMax);
    if (c.status.empty()) {
      ASSERT_TRUE(body) << c.head << " -> " << body.error().status;
      EXPECT_EQ(body->length, c.length) << c.head;
      EXPECT_EQ(body->expect_continue, c.expect_continue) << c.head;
    } else {
      ASSERT_FALSE(body) << c.head;
      EXPECT_EQ(body.error().status, c.status) << c.head;
      EXPECT_EQ(body.error().content_type, "text/plain; charset=utf-8");
    }
  }
}

TEST(HttpFraming, HeaderValuesAreTrimmedAndTheFirstCounts) {
  std::string_view head = "GET /a HTTP/1.1\r\nOrigin:  chrome-extension://x \t\r\norigin: https://b\r\n\r\n";
  EXPECT_EQ(http_framing::header_value(head, "ORIGIN"), "chrome-extension://x");
  EXPECT_FALSE(http_framing::header_value(head, "host"));
  EXPECT_FALSE(http_framing::header_value("Origin: x\r\n\r\n", "origin"));  // the request line
}

}  // namespace
}  // namespace postwren::bridge::server
