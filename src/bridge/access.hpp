// Who may use the bridge: the pairing token, compared in constant time, and the rule
// that keeps web pages out of the loopback port.
#pragma once

#include <string_view>

namespace postwren::bridge::access {

// Byte-for-byte equality whose time depends only on the lengths.
bool tokens_match(std::string_view given, std::string_view expected);

// True for an Origin header a web page sends: an http: or https: origin, or the
// opaque origin "null" of sandboxed frames and local files. A browser extension's own
// origin passes, and so does a request without Origin (a local program).
bool is_refused_origin(std::string_view origin);

}  // namespace postwren::bridge::access
