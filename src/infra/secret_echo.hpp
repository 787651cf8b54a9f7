// Hiding a password or token that a peer gave back. A server that quotes the request
// it received (a broken blog, a proxy's error page) returns the secret in whatever form
// its software writes text: as it went out, re-escaped for XML, as character
// references, percent-encoded, in Base64, or with its UTF-8 bytes read as Latin-1
// because the reply was labelled so. Each such copy is replaced by "***" before any of
// the reply is quoted to the user, the history or a log.
#pragma once

#include <string>
#include <string_view>

namespace postwren::infra::secret_echo {

// `text` (UTF-8) with every copy of `secret` replaced by "***". A copy is the secret
// character by character, each character written
//   - as itself, as an XML entity (&amp; &lt; &gt; &quot; &apos;), as a decimal or
//     hexadecimal character reference (&#228; &#xE4;), or as its UTF-8 bytes read as
//     Latin-1 ("Ã¤" for "ä"),
//   - with any byte of that spelling percent-encoded (%C3%A4, %26amp%3B) and a blank
//     also written "+",
// and one copy may mix these forms. Base64 of the secret or of its XML-escaped form is
// hidden too, alone or inside a longer Base64 text at any of the three offsets within
// a group of three bytes; a piece of fewer than four characters is too common to hide
// and tells too little. An empty secret hides nothing.
std::string hide(std::string_view text, std::string_view secret);

}  // namespace postwren::infra::secret_echo
