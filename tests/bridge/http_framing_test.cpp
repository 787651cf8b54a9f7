// Where an HTTP request's head ends, what the head says, and how long its body is.
#include "bridge/server/http_framing.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace postwren::bridge::server {
namespace {

using http_framing::parse_head;
using HeadEnd = HttpRequest::HeadEnd;

// The length counts the blank line too, so it is also the offset of the body: 14 bytes of request
// line, 2 of CRLF, 4 of header and 4 of closing CRLFs make 24. With bare line feeds the same head
// takes 14 + 1 + 4 + 2 = 21.
TEST(HttpFraming, TheHeadEndsAtTheFirstBlankLine) {
  EXPECT_EQ(http_framing::head_length("GET / HTTP/1.1\r\nA: b\r\n\r\nbody"), 24u);
  EXPECT_EQ(http_framing::head_length("GET / HTTP/1.1\nA: b\n\nbody"), 21u);
  // Neither kind of blank line is preferred, the earlier one wins: here the CRLF pair ends at 14 +
  // 4 = 18, and in the next case the line feeds end at 16, ahead of a CRLF pair.
  EXPECT_EQ(http_framing::head_length("GET / HTTP/1.1\r\n\r\n\n\n"), 18u);
  EXPECT_EQ(http_framing::head_length("GET / HTTP/1.1\n\n\r\n\r\n"), 16u);
  // Without a blank line the result is empty, which is not the same as a length of 0.
  EXPECT_FALSE(http_framing::head_length("GET / HTTP/1.1\r\nA: b\r\n"));
  EXPECT_FALSE(http_framing::head_length(""));
}

TEST(HttpFraming, TheBodyLengthAndWhatIsRefused) {
  // The bound is inclusive: 100 passes and 101 is answered with 413. A number too large for 64
  // bits counts as malformed and gets 400 instead.
  constexpr std::size_t kMax = 100;
  struct Case {
    std::string head;
    std::string status;  // empty: accepted
    std::size_t length = 0;
    bool expect_continue = false;
  };
  // A repeated Content-Length passes while its values agree (7 and 7) and fails when they differ
  // (4 and 5); a list inside one value fails even if its parts agree. Transfer-Encoding is refused
  // with 411 even beside a valid length.
  const Case cases[] = {
      {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", ""},
      {"POST /a HTTP/1.1\r\nContent-Length: 12\r\n\r\n", "", 12},
      {"POST /a HTTP/1.1\r\ncontent-length :  100 \r\n\r\n", "", 100},
      {"POST /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "", 0},
      {"GET /a HTTP/1.1\nContent-Length: 3\n\n", "", 3},
      {"POST /a HTTP/1.1\r\nContent-Length: 7\r\nContent-Length: 7\r\n\r\n", "", 7},
      {"POST /a HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-Continue\r\n\r\n", "", 5, true},
      // Without Content-Length or Transfer-Encoding a request has no body, a POST too.
      {"POST /a HTTP/1.1\r\nHost: x\r\n\r\n", "", 0},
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
      {"POST /Content-Length:3 HTTP/1.1\r\n\r\n", "", 0},
  };
  for (const auto& c : cases) {
    auto body = http_framing::body_of(parse_head(c.head), kMax);
    if (c.status.empty()) {
      // ASSERT and not EXPECT, because the lines below read the value, which a result holding an
      // error does not have. The first failure therefore also skips the remaining cases.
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

TEST(HttpFraming, TheRequestLineGivesMethodAndTarget) {
  struct Case {
    std::string head;
    std::string method;
    std::string target;
    std::string path;
  };
  // Runs of spaces and tabs separate the words, and words past the target do not reach it. The
  // path stops at whichever of ? and # comes first: /q?a#b gives /q and /a#c?b gives /a. Missing
  // words come out as empty strings, not as an error.
  const Case cases[] = {
      {"POST /__postwren/bridge/sync?x=1 HTTP/1.1\r\n\r\n", "POST", "/__postwren/bridge/sync?x=1",
       "/__postwren/bridge/sync"},
      {"get /p#frag?x HTTP/1.1\r\n\r\n", "get", "/p#frag?x", "/p"},  // the method as sent
      {"POST \t /q?a#b   extra words\r\n\r\n", "POST", "/q?a#b", "/q"},
      {"GET  \t /a#c?b HTTP/1.1\n\n", "GET", "/a#c?b", "/a"},
      {"GET /a\r\n\r\n", "GET", "/a", "/a"},  // no protocol version
      {"GET ?only-query\r\n\r\n", "GET", "?only-query", ""},
      {"GET /x\xff"
       "y HTTP/1.1\r\n\r\n",
       "GET",
       "/x\xff"
       "y",
       "/x\xff"
       "y"},  // bytes as they came
      {"GET\r\n\r\n", "GET", "", ""},
      {"   \r\n\r\n", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    auto request = parse_head(c.head);
    EXPECT_EQ(request.method, c.method) << c.head;
    EXPECT_EQ(request.target, c.target) << c.head;
    EXPECT_EQ(request.path(), c.path) << c.head;
    EXPECT_TRUE(request.body.empty());
  }
}

TEST(HttpFraming, TheRecordSaysHowTheHeadEnded) {
  EXPECT_EQ(parse_head("GET / HTTP/1.1\r\nA: b\r\n\r\n").head_end, HeadEnd::CrLf);
  EXPECT_EQ(parse_head("GET / HTTP/1.1\nA: b\n\n").head_end, HeadEnd::BareLineFeeds);
  // The end of the head decides, not the line breaks before it: this request line ends in CRLF,
  // yet the head counts as ended by bare line feeds.
  EXPECT_EQ(parse_head("GET / HTTP/1.1\r\nA: b\n\n").head_end, HeadEnd::BareLineFeeds);
  // What a client sent before it ended its side.
  EXPECT_EQ(parse_head("GET / HTTP/1.1\r\nA: b\r\n").head_end, HeadEnd::ClientEnded);
  EXPECT_EQ(parse_head("GET /").head_end, HeadEnd::ClientEnded);
}

TEST(HttpFraming, HeadersKeepTheirOrderNamesInLowerCaseBlanksTrimmed) {
  // A name ends at the first colon, so tok:en keeps its own. An indented line is a header like the
  // others, not a continuation of the one before; a line without a colon is dropped, one with
  // nothing after the colon is kept.
  auto request = parse_head(
      "GET /a HTTP/1.1\r\nOrigin:  chrome-extension://x \t\r\norigin: https://b\r\nOrigin-X: c\r\n"
      "  X-PostWren-Bridge-Token  :  \t tok:en \t\r\nno colon line\r\nEmpty:\r\n\r\n");
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& h : request.headers) headers.emplace_back(h.name, h.value);
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{{"origin", "chrome-extension://x"},
                                                                       {"origin", "https://b"},
                                                                       {"origin-x", "c"},
                                                                       {"x-postwren-bridge-token", "tok:en"},
                                                                       {"empty", ""}}));
  EXPECT_EQ(request.header("origin"), "chrome-extension://x");  // the first counts
  EXPECT_EQ(request.header_values("origin"), (std::vector<std::string_view>{"chrome-extension://x", "https://b"}));
  // A header that is present but empty has to differ from an absent one, for which header()
  // returns no value.
  EXPECT_EQ(request.header("empty"), "");
  EXPECT_FALSE(request.header("host"));
  // The headers of a head ended by bare line feeds.
  EXPECT_EQ(parse_head("GET /a HTTP/1.1\nHost: h\n\n").header("host"), "h");
  // The request line is no header, even when it holds a colon.
  auto line = parse_head("Origin: x\r\n\r\n");
  EXPECT_EQ(line.method, "Origin:");
  EXPECT_TRUE(line.headers.empty());
}

}  // namespace
}  // namespace postwren::bridge::server
