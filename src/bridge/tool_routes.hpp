// The tool routes: plain HTTP requests on the bridge port through which a local tool
// that holds the pairing token drives the bridge without the front end (the README's
// "Driving the bridge from a local tool").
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

namespace postwren::bridge::tool_routes {

// Whether `token` is the bridge's pairing token (compared in constant time); fails
// with "invalid-bridge-token".
std::expected<void, std::string> verify_token(const manager::ExtensionBridgeHandle& bridge,
                                              std::optional<std::string_view> token);

// Answers a request for one of the four routes; nothing for any other request, which
// the bridge's other routes then serve. A tool's request is UTF-8 throughout and its
// head ends with "\r\n\r\n"; any other is no request of these routes either. Blocks
// while a login check or a publish job runs, until its answer or `stop`. Has the
// signature of BridgeOptions::http_routes.
std::optional<server::HttpResponse> try_serve(const manager::ExtensionBridgeHandle& bridge,
                                              const server::HttpRequest& request, std::stop_token stop);

// The login check's answer: one object per platform, in the check's order, its keys
// in ascending byte order ("avatar", "error", "isAuthenticated", "platformId",
// "userId", "username").
base::json::Value auth_results_json(const manager::AuthResults& results);

}  // namespace postwren::bridge::tool_routes
