// The bridge's test routes: plain HTTP requests on the bridge port through which a
// local tool that holds the pairing token drives the bridge without the front end.
//
//   GET  /__postwren/bridge/status   the bridge status
//   POST /__postwren/bridge/nudge    ask the extension to reconnect
//   POST /__postwren/bridge/auth     {"platformIds": [...]}: login check
//   POST /__postwren/bridge/sync     {"article": {...}, "platformIds": [...], ...}: publish
//
// Every request needs the header "x-postwren-bridge-token" with the pairing token.
// Answers are JSON; failures are {"ok":false,"error":"..."}.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/manager/handle.hpp"
#include "bridge/manager/options.hpp"
#include "bridge/manager/records.hpp"

namespace postwren::bridge::test_http {

// One request: its head and its body as the listener read them. Views into those bytes.
struct ParsedHttpRequest {
  std::string_view method;  // the request line's first word, as sent
  std::string_view path;    // its second word, cut before "?" or "#"
  std::string_view body;    // everything after the blank line that ends the head
  std::optional<std::string_view> token;  // the first token header's value, trimmed
};

// Nothing when the bytes are not UTF-8, hold no "\r\n\r\n", or the request line has
// fewer than two words. Content-Length is not consulted: the listener read exactly the
// body it announced.
std::optional<ParsedHttpRequest> parse_http_request(std::string_view bytes);

// Whether `token` is the bridge's pairing token (compared in constant time); fails
// with "invalid-bridge-token".
std::expected<void, std::string> verify_token(const manager::ExtensionBridgeHandle& bridge,
                                              std::optional<std::string_view> token);

// Answers a request for one of the four routes; nothing for any other request, which
// the bridge's other routes then serve. Blocks while a login check or a publish job
// runs, until its answer or `stop`. Has the signature of BridgeOptions::http_routes.
std::optional<server::HttpResponse> try_handle_test_http(const manager::ExtensionBridgeHandle& bridge,
                                                          std::string_view request, std::stop_token stop);

// The login check's answer: one object per platform, in the check's order, its keys
// in ascending byte order ("avatar", "error", "isAuthenticated", "platformId",
// "userId", "username").
base::json::Value auth_results_json(const manager::AuthResults& results);

}  // namespace postwren::bridge::test_http
