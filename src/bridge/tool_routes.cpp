/*
 * Answers the HTTP requests with which a tool drives the bridge, and turns each outcome into a
 * JSON response. try_serve() returns nothing for a request that is not its own; for one of its
 * four paths it checks the method, then the token, and hands the body to run_auth() or run_sync()
 * where the route takes one. Those two read the body through a Record, call the bridge and wrap
 * what it returns with a Form. The Record and Form tables are the only state kept between
 * requests.
 */
#include "bridge/tool_routes.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/json/form.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/text_writer.hpp"
#include "base/utf8.hpp"
#include "bridge/access.hpp"

namespace postwren::bridge::tool_routes {

namespace {

using base::json::Value;
using server::HttpResponse;

constexpr std::string_view kTokenHeader = "x-postwren-bridge-token";
constexpr std::string_view kStatusPath = "/__postwren/bridge/status";
constexpr std::string_view kNudgePath = "/__postwren/bridge/nudge";
constexpr std::string_view kSyncPath = "/__postwren/bridge/sync";
constexpr std::string_view kAuthPath = "/__postwren/bridge/auth";

// Tools send UTF-8 throughout; a request with other bytes is no tool's.
bool is_utf8(const server::HttpRequest& request) {
  auto valid = [](std::string_view text) { return base::utf8::is_valid(text); };
  return valid(request.method) && valid(request.target) && valid(request.body) &&
         std::ranges::all_of(request.headers, [&](const auto& h) { return valid(h.name) && valid(h.value); });
}

// `status` holds the code and its reason phrase together, as in "409 Conflict".
HttpResponse json_response(std::string status, const Value& body) {
  return HttpResponse{std::move(status), "application/json; charset=utf-8", base::json::write_compact_lossy(body)};
}

// The bodies of the answers: "ok" first, then what the route reports.
struct ErrorBody {
  // Stays false in every answer from error_response(), which sets only the message.
  bool ok = false;
  std::string error;
};

struct ResultsBody {
  bool ok = true;
  Value results;
};

struct NudgeBody {
  bool ok = true;
  bool reconnect_requested = true;
};

// One platform's login state, its keys in ascending byte order.
struct AuthEntry {
  // auth_results_json() fills this struct by position, and four members share one type: swapping
  // two of those would still compile but put values under the wrong keys.
  std::optional<std::string> avatar;
  std::optional<std::string> error;
  bool is_authenticated = false;
  std::string platform_id;
  std::optional<std::string> user_id;
  std::optional<std::string> username;
};

const base::json::Form<ErrorBody>& error_form() {
  // Built on the first call and shared by the later ones; C++ runs the initialiser of a local
  // static once, even when several threads get here together. The other tables below work the same
  // way.
  static const auto form = std::move(
      base::json::Form<ErrorBody>("ErrorBody").required("ok", &ErrorBody::ok).required("error", &ErrorBody::error));
  return form;
}

const base::json::Form<ResultsBody>& results_form() {
  static const auto form = std::move(base::json::Form<ResultsBody>("ResultsBody")
                                         .required("ok", &ResultsBody::ok)
                                         .required("results", &ResultsBody::results));
  return form;
}

const base::json::Form<NudgeBody>& nudge_form() {
  static const auto form = std::move(base::json::Form<NudgeBody>("NudgeBody")
                                         .required("ok", &NudgeBody::ok)
                                         .required("reconnectRequested", &NudgeBody::reconnect_requested));
  return form;
}

const base::json::Form<AuthEntry>& auth_entry_form() {
  using A = AuthEntry;
  static const auto form = std::move(base::json::Form<A>("AuthEntry")
                                         .optional("avatar", &A::avatar)
                                         .optional("error", &A::error)
                                         .required("isAuthenticated", &A::is_authenticated)
                                         .required("platformId", &A::platform_id)
                                         .optional("userId", &A::user_id)
                                         .optional("username", &A::username));
  return form;
}

HttpResponse error_response(std::string status, std::string message) {
  return json_response(std::move(status), error_form().write(ErrorBody{.error = std::move(message)}));
}

struct AuthBody {
  std::vector<std::string> platform_ids;
};

const base::json::Record<AuthBody>& auth_body_record() {
  static const auto record =
      base::json::Record<AuthBody>("HttpAuthBody").required("platformIds", &AuthBody::platform_ids);
  return record;
}

// The publish body: a body that does not ask otherwise publishes drafts only.
const base::json::Record<infra::publishing::PublishJob>& sync_body_record() {
  using Job = infra::publishing::PublishJob;
  static const auto record = base::json::Record<Job>("HttpSyncBody",
                                                     [] {
                                                       Job defaults;
                                                       // Only this field departs from what PublishJob
                                                       // itself starts with. A body without "draftOnly"
                                                       // keeps true, while "draftOnly": false replaces it.
                                                       defaults.draft_only = true;
                                                       return defaults;
                                                     })
                                 .required("article", &Job::article)
                                 .required("platformIds", &Job::platform_ids)
                                 .defaulted("draftOnly", &Job::draft_only)
                                 .optional("action", &Job::action)
                                 .defaulted("pageDebug", &Job::page_debug)
                                 .optional("platformPublishConfigs", &Job::platform_publish_configs)
                                 .optional("platformArticles", &Job::platform_articles);
  return record;
}

// Bad JSON and JSON of the wrong shape come back as the same error type, so callers report both
// through invalid_json(). The body {} sent to the login check parses, then fails for want of
// "platformIds", and is also answered with 400 and "invalid json: ".
template <class T>
base::json::Result<T> read_body(const base::json::Record<T>& record, std::string_view body) {
  auto node = base::json::parse(body);
  if (!node) return std::unexpected(std::move(node.error()));
  return record.read(*node);
}

HttpResponse invalid_json(const base::json::Error& error) {
  return error_response("400 Bad Request", "invalid json: " + error.message());
}

HttpResponse results_response(Value results) {
  return json_response("200 OK", results_form().write(ResultsBody{.results = std::move(results)}));
}

HttpResponse run_auth(const manager::ExtensionBridgeHandle& bridge, std::string_view body, std::stop_token stop) {
  auto request = read_body(auth_body_record(), body);
  if (!request) return invalid_json(request.error());
  // Reached only with a body that was read in full, so a malformed one starts no check. An error
  // from the bridge itself becomes 409, which lets a tool tell it from a bad request.
  auto results = bridge->check_auth(std::move(request->platform_ids), std::move(stop));
  if (!results) return error_response("409 Conflict", std::move(results.error()));
  return results_response(auth_results_json(*results));
}

HttpResponse run_sync(const manager::ExtensionBridgeHandle& bridge, std::string_view body, std::stop_token stop) {
  auto request = read_body(sync_body_record(), body);
  if (!request) return invalid_json(request.error());
  auto results = bridge->sync_article(std::move(*request), std::move(stop));
  if (!results) return error_response("409 Conflict", std::move(results.error()));
  // Starts as an array, so a job that returns no results is answered with an empty list and not
  // with null. The entries keep the order the bridge gave them.
  Value list = Value::array();
  for (const auto& result : *results) list.push_back(infra::publishing::to_value(result));
  return results_response(std::move(list));
}

}  // namespace

std::expected<void, std::string> verify_token(const manager::ExtensionBridgeHandle& bridge,
                                              std::optional<std::string_view> token) {
  // Fetched on each call, so a request is compared with the token the bridge holds at that moment.
  // A missing header and a wrong token give the same error.
  std::string expected = bridge->pairing_info().token;
  if (token && access::tokens_match(*token, expected)) return {};
  return std::unexpected(std::string("invalid-bridge-token"));
}

std::optional<HttpResponse> try_serve(const manager::ExtensionBridgeHandle& bridge, const server::HttpRequest& request,
                                      std::stop_token stop) {
  // Comes before the path test, so even a request for one of the four paths is left to the other
  // routes when its head ends differently or it holds bytes that are not UTF-8.
  if (request.head_end != server::HttpRequest::HeadEnd::CrLf || !is_utf8(request)) return std::nullopt;
  const std::string_view path = request.path();
  // The match is exact: a trailing slash after "status" is already another path. Past this line
  // every request gets its answer from here.
  if (path != kStatusPath && path != kNudgePath && path != kSyncPath && path != kAuthPath) return std::nullopt;

  // The method first, then the token, and only then the body.
  if (path == kStatusPath && request.method != "GET") return error_response("405 Method Not Allowed", "GET only");
  if (path != kStatusPath && request.method != "POST") return error_response("405 Method Not Allowed", "POST only");
  // A request with a wrong token and a broken body gets 401, not 400, because nothing has parsed
  // the body yet.
  if (auto verified = verify_token(bridge, request.header(kTokenHeader)); !verified) {
    return error_response("401 Unauthorized", std::move(verified.error()));
  }

  if (path == kStatusPath) return json_response("200 OK", manager::to_value(bridge->status()));
  if (path == kNudgePath) {
    // The answer says only that the reconnect was requested; it does not wait to see the extension
    // return.
    bridge->request_extension_nudge();
    return json_response("200 OK", nudge_form().write(NudgeBody{}));
  }
  if (path == kAuthPath) return run_auth(bridge, request.body, std::move(stop));
  // Publishing is what remains once the other three paths are handled. A fifth path added to the
  // test above needs its own branch before this line, or its requests would be run as publish
  // jobs.
  return run_sync(bridge, request.body, std::move(stop));
}

Value auth_results_json(const manager::AuthResults& results) {
  Value list = Value::array();
  for (const auto& [platform_id, result] : results) {
    list.push_back(auth_entry_form().write(
        AuthEntry{result.avatar, result.error, result.is_authenticated, platform_id, result.user_id, result.username}));
  }
  return list;
}

}  // namespace postwren::bridge::tool_routes
