// What the back end reads of a page's request message (a line of the headless channel,
// a webview's script message) before it parses it: whether its size is one a message
// may have, and the "id" it wrote, for the reply.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace postwren::platform::shell {

// The most bytes a request message may have; a longer one is refused unparsed. The
// largest article the editor opens is 20 MiB, and a message carries such an article's
// text as a JSON string, where escapes make text longer (a line end, a quote or a
// backslash takes two bytes, a control character six): four times the article, and a
// MiB for the other members of the message.
inline constexpr std::size_t kMaxRequestMessageBytes = 4 * (std::size_t{20} << 20) + (std::size_t{1} << 20);

// The error a message longer than kMaxRequestMessageBytes is answered with.
std::string oversized_request_error();

// The "id" of a request as the request wrote it. The reply carries these very bytes, so
// a client that matches replies by id finds its own: a parsed and re-written id changes
// form (an integer past 64 bits becomes a float, -0 becomes -0.0).
//
// The text of the value of the top-level member "id" of `request`, a JSON object; of
// several such members the last, as the parser keeps it. The members around it are
// skipped by their quotes and brackets, not parsed, so the id of a request that fails
// to parse (a number out of range in its arguments, a syntax error further on, a
// message cut at its bound) is found too, and its caller gets a reply. Nothing when
// there is no such member, or when its text is no JSON value of its own.
std::optional<std::string_view> written_id(std::string_view request);

}  // namespace postwren::platform::shell
