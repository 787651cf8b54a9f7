// The "id" of a JSON-lines request as the request wrote it. The reply carries these
// very bytes, so a client that matches replies by id finds its own: a parsed and
// re-written id changes form (an integer past 64 bits becomes a float, -0 becomes
// -0.0).
#pragma once

#include <optional>
#include <string_view>

namespace postwren::platform::shell {

// The text of the value of the top-level member "id" of `request`, a JSON object; of
// several such members the last, as the parser keeps it. The members around it are
// skipped by their quotes and brackets, not parsed, so the id of a request that fails
// to parse (a number out of range in its arguments, a syntax error further on) is
// found too, and its caller gets a reply. Nothing when there is no such member, or when
// its text is no JSON value of its own.
std::optional<std::string_view> written_id(std::string_view request);

}  // namespace postwren::platform::shell
