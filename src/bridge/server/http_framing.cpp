/*
 * Splits the bytes of a connection into a request head and the body after it, using pure functions
 * that keep no state between calls. head_length finds where the head stops, parse_head turns those
 * bytes into a record that owns its strings, and body_of reads that record's headers to give
 * either a body length or a finished refusal. The body's own bytes are not touched here.
 */
#include "bridge/server/http_framing.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/ascii.hpp"

namespace postwren::bridge::server::http_framing {

namespace ascii = base::ascii;

namespace {

// Counting "\r" as white space keeps the line ending out of the last word: "GET /x\r" gives "GET"
// and "/x".
bool is_word_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Takes the next run of characters other than white space off `rest`; empty when none is left.
std::string_view next_word(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && is_word_space(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !is_word_space(rest[end])) ++end;
  std::string_view word = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return word;
}

HttpRequest::HeadEnd head_end_of(std::string_view head) {
  if (head.ends_with("\r\n\r\n")) return HttpRequest::HeadEnd::CrLf;
  if (head.ends_with("\n\n")) return HttpRequest::HeadEnd::BareLineFeeds;
  return HttpRequest::HeadEnd::ClientEnded;
}

HttpResponse length_required() {
  return plain_text("411 Length Required", "length required: send the body with a Content-Length header");
}

// Signs, spaces and commas fail the digit test, and a number too large for size_t fails in
// from_chars; leading zeros pass.
std::optional<std::size_t> decimal(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

HttpResponse plain_text(std::string status, std::string body) {
  return {std::move(status), "text/plain; charset=utf-8", std::move(body)};
}

std::optional<std::size_t> head_length(std::string_view bytes) {
  std::size_t crlf = bytes.find("\r\n\r\n");
  std::size_t lf = bytes.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
  // The earlier blank line wins, since a later one is body data. In "GET / HTTP/1.1\n\nab\r\n\r\n"
  // the "\n\n" is at 14, so the head is 16 bytes long.
  if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) return crlf + 4;
  return lf + 2;
}

HttpRequest parse_head(std::string_view head) {
  HttpRequest request;
  request.head_end = head_end_of(head);
  std::size_t line_end = head.find('\n');
  std::string_view request_line = head.substr(0, line_end);
  request.method = next_word(request_line);
  request.target = next_word(request_line);
  while (line_end != std::string_view::npos) {
    std::string_view rest = head.substr(line_end + 1);
    std::size_t next_end = rest.find('\n');
    std::string_view line = rest.substr(0, next_end);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      request.headers.push_back({ascii::to_lower(ascii::trim_line(line.substr(0, colon))),
                                 std::string(ascii::trim_line(line.substr(colon + 1)))});
    }
    if (next_end == std::string_view::npos) break;
    // next_end counts from the start of `rest`, one past the previous "\n". With line_end 14 and
    // next_end 5, the next "\n" is at 20 in `head`.
    line_end += 1 + next_end;
  }
  return request;
}

std::expected<Body, HttpResponse> body_of(const HttpRequest& request, std::size_t max_length) {
  if (request.header("transfer-encoding")) {
    return std::unexpected(length_required());
  }
  auto lengths = request.header_values("content-length");
  Body body;
  // Without Content-Length (and Transfer-Encoding) a request has no body, whatever its method.
  if (lengths.empty()) return body;
  auto length = decimal(lengths.front());
  // Numbers are compared, not text, so "5" and "05" agree. Two unreadable values also agree, as
  // both are nullopt, hence the separate test of `length`.
  bool agree = std::all_of(lengths.begin(), lengths.end(), [&](std::string_view v) { return decimal(v) == length; });
  if (!length || !agree) return std::unexpected(plain_text("400 Bad Request", "invalid Content-Length"));
  if (*length > max_length) {
    return std::unexpected(
        plain_text("413 Payload Too Large", "payload too large: at most " + std::to_string(max_length) + " bytes"));
  }
  body.length = *length;
  // Reached only with an accepted Content-Length, so a request without one never reports
  // expect_continue, even if it sent the header.
  auto expect = request.header("expect");
  body.expect_continue = expect && ascii::equals_ignoring_case(*expect, "100-continue");
  return body;
}

}  // namespace postwren::bridge::server::http_framing
