// The text of an HTTP reply body: decoded by its byte order mark or its charset, and
// quoted with a secret hidden in it, cut to a number of bytes without splitting a
// character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace postwren::infra::reply_text {

// The body as UTF-8. A byte order mark (UTF-8, UTF-16LE, UTF-16BE) decides first and
// is dropped; then the charset parameter of `content_type` when the system knows it;
// otherwise UTF-8. Bytes that are not valid in the encoding become U+FFFD.
std::string decode(std::string_view body, std::string_view content_type);

// The UTF-8 text `text` as a result, an error, the history or a log may quote it:
// every copy of `secret` hidden (secret_echo::hide), then cut to its `head` of
// `max_bytes` bytes, followed by " [cut: {n} bytes in all]" when something was cut.
std::string quote(std::string_view text, std::string_view secret, std::size_t max_bytes);

// The start of the UTF-8 text `text` for a message whose own wording says it quotes a
// start ("the first 300 bytes of the body"): every copy of `secret` hidden, then cut
// to its `head` of `max_bytes` bytes, with no mark added.
std::string quote_start(std::string_view text, std::string_view secret, std::size_t max_bytes);

// The longest start of the UTF-8 text `text` that holds at most `max_bytes` bytes and
// ends on a character boundary.
std::string_view head(std::string_view text, std::size_t max_bytes);

}  // namespace postwren::infra::reply_text
