#include "publish/cms.hpp"

#include "infra/reply_text.hpp"
#include "platform/http.hpp"

namespace postwren::publish::cms {

namespace {

namespace http = platform::http;

// How much of the reply a fault quotes (its start, as the fault's text says), and an
// error status as much (the whole reply, so its cut is marked).
constexpr std::size_t kQuotedFaultBytes = 300;

SyncResult failed(const CmsAccount& account, bool draft_only, std::string error) {
  SyncResult result;
  result.platform = account.id;
  result.success = false;
  result.draft_only = draft_only;
  result.error = std::move(error);
  return result;
}

http::Options client_options(const ClientOptions& options) {
  http::Options out;
  out.connect_timeout = options.connect_timeout;
  out.stall_timeout = options.stall_timeout;
  out.total_timeout = options.total_timeout;
  out.max_body_bytes = options.max_reply_bytes;
  // The body holds the password: it goes to the endpoint the user entered and nowhere else.
  out.max_redirects = 0;
  out.extra_ca_file = options.extra_ca_file;
  return out;
}

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(int status) {
  const std::string_view reason = http::standard_reason(status);
  return std::to_string(status) + " " + (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

std::string_view content_type_of(const http::ResponseHead& head) {
  const std::string* value = head.header("Content-Type");
  return value ? std::string_view(*value) : std::string_view();
}

}  // namespace

std::string post_url(std::string_view endpoint, std::string_view post_id) {
  constexpr std::string_view kScript = "/xmlrpc.php";
  while (endpoint.ends_with(kScript)) endpoint.remove_suffix(kScript.size());
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  return std::string(endpoint) + "/?p=" + std::string(post_id);
}

PlatformMeta cms_platform_meta(const CmsAccount& account) {
  return PlatformMeta{"cms:" + account.id, account.name, "", account.endpoint, {"cms", "metaWeblog"}, std::nullopt};
}

SyncResult sync_to_cms(const CmsAccount& account, const ArticleInput& article, bool draft_only,
                       const ClientOptions& options, const std::function<bool()>& cancelled) {
  auto client = http::Client::create(client_options(options));
  if (!client) return failed(account, draft_only, "request failed: " + client.error());
  http::Request request{.method = "POST",
                        .url = account.endpoint,
                        .headers = {{"Content-Type", "text/xml"}},
                        .body = build_new_post_body(account, article, draft_only),
                        .cancelled = cancelled};
  auto response = client->perform(request);
  if (!response) {
    const bool no_head = response.error().stage() == http::Failure::Stage::Request;
    return failed(account, draft_only,
                  (no_head ? "request failed: " : "read response failed: ") + response.error().message());
  }

  // The reply is read as the blog wrote it; only what a result quotes of it has the
  // password hidden.
  const std::string body = infra::reply_text::decode(response->body, content_type_of(response->head));
  if (!response->head.success()) {
    return failed(account, draft_only,
                  "HTTP " + status_text(response->head.status) + ": " +
                      infra::reply_text::quote(body, account.password, kQuotedFaultBytes));
  }
  if (body.find("<fault>") != std::string::npos || body.find("faultCode") != std::string::npos) {
    return failed(account, draft_only,
                  "XML-RPC fault: " + infra::reply_text::quote_start(body, account.password, kQuotedFaultBytes));
  }
  auto post_id = parse_new_post_response(body, account.password);
  if (!post_id) return failed(account, draft_only, post_id.error().message());

  SyncResult result;
  result.platform = account.id;
  result.success = true;
  result.post_url = post_url(account.endpoint, *post_id);
  result.post_id = std::move(*post_id);
  result.draft_only = draft_only;
  result.message = draft_only ? "已保存为草稿" : "已发布";
  return result;
}

}  // namespace postwren::publish::cms
