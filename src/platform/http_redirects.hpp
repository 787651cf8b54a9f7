// The redirects of an exchange whose body the client frames itself
// (Options::tolerate_unreadable_content_length), followed by the client rather than
// by libcurl. Private to the client (http.hpp).
#pragma once

#include <expected>

#include "platform/curl_library.hpp"
#include "platform/http.hpp"

namespace postwren::platform::http {

// libcurl reads every body of such an exchange up to the end of the connection, so a
// redirect on a connection the server keeps open would wait out the time limit: each
// exchange ends at a redirect's head, and the next goes where it leads, within one
// time limit for them all, by the rules Options gives (limit, schemes, a 303 or a
// POST's 301 and 302 as a GET, credentials only to their origin).
std::expected<Response, Failure> perform_following_redirects(const CurlLibrary& lib, const Options& options,
                                                             const Request& request);

}  // namespace postwren::platform::http
