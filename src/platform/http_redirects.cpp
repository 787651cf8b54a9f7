#include "platform/http_redirects.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "base/ascii.hpp"
#include "platform/http_exchange.hpp"

namespace postwren::platform::http {

namespace ascii = base::ascii;

namespace {

// A URL as libcurl reads it: the whole URL, its scheme, and its origin (scheme, host
// and port).
struct UrlParts {
  std::string url;
  std::string scheme;
  std::string origin;
};

// `text` read against `base` when given (a redirect's Location against the URL it
// answered), with the flags libcurl follows redirects with; nothing when it is no URL.
std::optional<UrlParts> read_url(const CurlLibrary& lib, const std::string& text, const std::string* base) {
  UrlPtr url(lib.url(), CurlDeleter{&lib});
  if (!url) return std::nullopt;
  if (base && lib.url_set(url.get(), CURLUPART_URL, base->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (lib.url_set(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned part_flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (lib.url_get(url.get(), which, &value, part_flags) != CURLUE_OK) return std::nullopt;
    std::string out(value);
    lib.free(value);
    return out;
  };
  auto whole = part(CURLUPART_URL, 0);
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!whole || !scheme || !host) return std::nullopt;
  return UrlParts{std::move(*whole), *scheme, *scheme + "://" + *host + ":" + port.value_or("")};
}

// Turns `hop` into the request a redirect leads to: a 303 (but for HEAD) and a 301 or
// 302 answering a POST become a GET without a body, as libcurl and browsers make them,
// and credentials go only to the origin they were given for.
void redirect(Request& hop, int status, const UrlParts& from, const UrlParts& to) {
  if ((status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST")) {
    hop.method = "GET";
    hop.body = NoBody{};
  }
  if (from.origin != to.origin) {
    std::erase_if(hop.headers, [](const Header& h) {
      return ascii::equals_ignoring_case(h.name, "Authorization") || ascii::equals_ignoring_case(h.name, "Cookie");
    });
  }
  hop.url = to.url;
}

}  // namespace

std::expected<Response, Failure> perform_following_redirects(const CurlLibrary& lib, const Options& options,
                                                             const Request& request) {
  Request hop = request;
  if (const auto total = time_limit(options, request)) hop.deadline = std::chrono::steady_clock::now() + *total;
  for (unsigned followed = 0;; ++followed) {
    auto response = exchange(lib, options, hop, true);
    if (!response || !follows(response->head, options)) return response;
    if (followed == options.max_redirects) {
      // As libcurl words it.
      return std::unexpected(
          request_failure("Maximum (" + std::to_string(options.max_redirects) + ") redirects followed"));
    }
    const std::string& location = *response->head.header("Location");
    auto from = read_url(lib, hop.url, nullptr);
    auto to = from ? read_url(lib, location, &hop.url) : std::nullopt;
    if (!to) return std::unexpected(request_failure("invalid redirect location " + location));
    if (to->scheme != "https" && (options.https_only_redirects || to->scheme != "http")) {
      return std::unexpected(request_failure(refused_redirect(location, options)));
    }
    redirect(hop, response->head.status, *from, *to);
  }
}

}  // namespace postwren::platform::http
