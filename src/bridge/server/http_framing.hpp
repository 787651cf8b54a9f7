// How much of a connection is one HTTP request, and what its head says: where the head
// ends, how it is parsed, and how long the body is. The listener reads the head, then
// exactly the body these rules give, and hands the request to the routes as one record.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/server/http_request.hpp"
#include "bridge/server/http_response.hpp"

namespace postwren::bridge::server::http_framing {

// The length of the head with the blank line that ends it ("\r\n\r\n", or "\n\n" from
// a tool that ends its lines with bare line feeds), or nothing while it has not ended.
std::optional<std::size_t> head_length(std::string_view bytes);

// The request that `head` opens, without its body: the bytes head_length measured, or
// all a client sent before it ended its side. Lines end at "\n", a "\r" before it
// dropped. The request line's words are separated by runs of ASCII white space. Every
// later line with a colon is a header: its name (before the first colon) in lower
// case, name and value without the spaces and tabs around them; other lines are
// skipped. Any bytes are taken as they come.
HttpRequest parse_head(std::string_view head);

// An answer with a plain-text body, as the listener's own refusals are.
HttpResponse plain_text(std::string status, std::string body);

struct Body {
  std::size_t length = 0;
  // The client waits for "100 Continue" before it sends the body.
  bool expect_continue = false;
};

// The body that follows the head of `request`: Content-Length bytes, none without the
// header (HTTP/1.1's message framing, for every method). Refusals, answered before any
// body byte is read:
//   "411 Length Required"  a Transfer-Encoding (chunked bodies are not read);
//   "400 Bad Request"      a Content-Length that is not one decimal number, or two that
//                          differ;
//   "413 Payload Too Large" a length above `max_length`.
std::expected<Body, HttpResponse> body_of(const HttpRequest& request, std::size_t max_length);

}  // namespace postwren::bridge::server::http_framing
