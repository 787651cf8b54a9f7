// The "id" of a JSON-lines request as the request wrote it. The reply carries these
// very bytes, so a client that matches replies by id finds its own: a parsed and
// re-written id changes form (an integer past 64 bits becomes a float, -0 becomes
// -0.0).
#pragma once

#include <optional>
#include <string_view>

namespace postwren::platform::shell {

// The text of the value of the top-level member "id" of `request`, a JSON object that
// has been parsed already; of several such members the last, as the parser keeps it.
// Nothing when there is none.
std::optional<std::string_view> written_id(std::string_view request);

}  // namespace postwren::platform::shell
