// Publishing to self-hosted blogs over metaWeblog XML-RPC: one "metaWeblog.newPost"
// call per article and blog, and a blog account as an entry of the platform list.
//
// The request carries the account's password, so the client follows no redirect (a
// redirect could hand the body to another host) and no part of the exchange is logged.
// Calls block until the blog answers or a limit ends them; each makes its own
// connection and shares nothing, so any thread may call at any time.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "infra/accounts.hpp"
#include "publish/records.hpp"

namespace postwren::publish::cms {

using infra::accounts::CmsAccount;

// Limits of one request to a blog.
struct ClientOptions {
  std::chrono::milliseconds connect_timeout{15'000};
  // Nothing moving either way for this long ends the request.
  std::chrono::milliseconds stall_timeout{60'000};
  // The whole exchange ends after this long, however steadily a slow blog drips.
  std::chrono::milliseconds total_timeout{120'000};
  // A longer reply fails as unreadable.
  std::size_t max_reply_bytes = 8u << 20;
  // Trusted in addition to the system's authorities (tests hand in their own).
  std::optional<std::filesystem::path> extra_ca_file;
};

// A text as an XML-RPC string value: "<value><string>" + the text with & < > " '
// escaped + "</string></value>".
std::string xml_value(std::string_view text);

// The "metaWeblog.newPost" request: blog id ("1" when the account has none), user
// name, password, the post struct (title, the Markdown as description, post_status,
// and categories and mt_keywords when the article has them) and the publish flag.
std::string build_new_post_body(const CmsAccount& account, const ArticleInput& article, bool draft_only);

// The post id of a successful reply: the one value of the method response, given as
// <string>, <int>, <i4>, <i8> or untyped text. Anything else is a Serialization error
// "unexpected XML-RPC response: " followed by the start of the body as
// infra::reply_text::quote gives it (at most 200 bytes, `secret` hidden).
AppResult<std::string> parse_new_post_response(std::string_view body, std::string_view secret = {});

// The address of a new post: the endpoint without trailing "/xmlrpc.php" and "/"
// parts, "/?p=" and the id as it is.
std::string post_url(std::string_view endpoint, std::string_view post_id);

// The account as a platform: id "cms:" + account id, its name, no icon, its endpoint
// as home page, capabilities "cms" and "metaWeblog", no source.
PlatformMeta cms_platform_meta(const CmsAccount& account);

// Publishes the article to the account's blog. Every outcome is a result for the
// bare account id: the post on success; otherwise the error "request failed: {}",
// "read response failed: {}", "HTTP {status}: {start of the body}", "XML-RPC fault:
// {start of the body}" (300 bytes each) or the parser's Serialization error. The reply
// is read as it came; what the result quotes of it has the password hidden in every
// form a blog may echo it in (infra::reply_text::quote). `cancelled`, when given, is asked
// while the request waits; true ends it with "request failed: cancelled" (or "read
// response failed: cancelled" once the reply has begun).
SyncResult sync_to_cms(const CmsAccount& account, const ArticleInput& article, bool draft_only,
                       const ClientOptions& options = {}, const std::function<bool()>& cancelled = {});

}  // namespace postwren::publish::cms
