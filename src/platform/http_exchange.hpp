// One exchange of the HTTP client (http.hpp) with libcurl, and what the client's own
// following of redirects (http_redirects.hpp) shares with it. Private to the client.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/curl_library.hpp"
#include "platform/http.hpp"

namespace postwren::platform::http {

struct CurlDeleter {
  const CurlLibrary* lib = nullptr;
  void operator()(CURL* c) const { lib->easy_cleanup(c); }
  void operator()(curl_slist* l) const { lib->slist_free_all(l); }
  void operator()(curl_mime* m) const { lib->mime_free(m); }
  void operator()(CURLU* u) const { lib->url_cleanup(u); }
};
using EasyPtr = std::unique_ptr<CURL, CurlDeleter>;
using ListPtr = std::unique_ptr<curl_slist, CurlDeleter>;
using MimePtr = std::unique_ptr<curl_mime, CurlDeleter>;
using UrlPtr = std::unique_ptr<CURLU, CurlDeleter>;

// Whether libcurl, or the client itself, follows a redirect response.
bool follows(const ResponseHead& head, const Options& options);

// A failure before any response head.
Failure request_failure(std::string message);

// The time left before a request's deadline, within the client's own limit.
// Nothing when neither limits the request; zero when the deadline has passed.
std::optional<std::chrono::milliseconds> time_limit(const Options& options, const Request& request);

// The failure text of a redirect to a scheme the options do not follow.
std::string refused_redirect(std::string_view location, const Options& options);

// One exchange of `request`. libcurl follows the redirects, or, when the client does
// (`client_follows`), a redirect to follow comes back as a response with its head and
// no body.
std::expected<Response, Failure> exchange(const CurlLibrary& lib, const Options& options, const Request& request,
                                          bool client_follows);

}  // namespace postwren::platform::http
