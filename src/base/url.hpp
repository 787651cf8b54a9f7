// URLs: their parts, the normal form of http and https addresses, and percent-encoding.
//
// split_url reads an absolute URL by the generic syntax of RFC 3986 (section 3):
//
//   scheme ":" [ "//" authority ] path [ "?" query ] [ "#" fragment ]
//   authority = [ userinfo "@" ] host [ ":" port ]
//
// It finds the parts and nothing more: none is decoded, checked or changed in case.
// The fragment follows the first "#", the query the first "?" before it; the userinfo
// ends at the last "@" of the authority, and the port follows the first ":" after the
// host, the colons of a bracketed IPv6 address being part of the host.
//
// parse_http_url reads an http or https URL as the WHATWG URL Standard's basic URL
// parser reads the special schemes, without a base: C0 controls and spaces at either
// end and tabs and line breaks anywhere are dropped, "\" counts as "/" before the
// query and the fragment, and any number of slashes may follow the scheme. Once
// cleaned up that way the text is split as split_url splits it. The result is written
// in the standard's normal form: scheme and host in lower case, the default port left
// out, the root path "/" when there is none, "." and ".." segments resolved, and the
// characters the standard escapes percent-encoded. Only what a server address needs is
// accepted: a host name, a dotted IPv4 address or a bracketed IPv6 address. User names
// and passwords, hosts outside ASCII and the shorthand IPv4 forms ("127.1",
// "0x7f.0.0.1") are refused.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace postwren::base::url {

// A letter, then letters, digits, "+", "-" or "." (RFC 3986 section 3.1).
bool is_valid_scheme(std::string_view scheme);

// The parts of a URL as written, views into its text.
struct Parts {
  std::string_view scheme;
  // Present when the URL has an authority ("//..."), as are its host and, when it has
  // an "@", its userinfo.
  std::optional<std::string_view> authority;
  std::optional<std::string_view> userinfo;
  std::optional<std::string_view> host;
  // The text after the port's ":", when the authority has one; it may be empty.
  std::optional<std::string_view> port;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// Nothing when `text` does not begin with a valid scheme and ":", that is, when it is
// a relative reference.
std::optional<Parts> split_url(std::string_view text);

enum class PortError { not_a_number, out_of_range };

// The port a text of decimal digits gives; nothing for the empty text (the scheme's
// default). Read from the left: a byte other than a digit is not_a_number, a value
// past 65535 out_of_range, whichever comes first.
std::expected<std::optional<std::uint16_t>, PortError> parse_port(std::string_view digits);

struct HttpUrl {
  std::string scheme;                 // "http" or "https"
  std::string host;                   // lower case; an IPv6 address in brackets
  std::optional<std::uint16_t> port;  // absent for the scheme's default
  std::string href;                   // the whole URL in normal form

  // Whether the host is this machine: "localhost", 127.0.0.0/8 or [::1].
  bool is_loopback() const;
};

// Errors: "relative URL without a base", "unsupported scheme `ftp`", "user names and
// passwords are not supported", "empty host", "invalid IPv6 address", "host names
// outside ASCII are not supported", "forbidden character in host", "only
// dotted-decimal IPv4 addresses are supported", "invalid port", "port out of range".
std::expected<HttpUrl, std::string> parse_http_url(std::string_view text);

// A set of bytes, such as those percent_encode escapes.
class ByteSet {
 public:
  constexpr ByteSet() = default;
  // The bytes of `bytes`.
  constexpr explicit ByteSet(std::string_view bytes) {
    for (char c : bytes) add(static_cast<unsigned char>(c));
  }
  // The bytes from `first` to `last`, both included.
  static constexpr ByteSet range(unsigned char first, unsigned char last) {
    ByteSet set;
    for (unsigned b = first; b <= last; ++b) set.add(static_cast<unsigned char>(b));
    return set;
  }

  constexpr bool contains(char c) const {
    const auto b = static_cast<unsigned char>(c);
    return (words_[b / 64] >> (b % 64)) & 1;
  }
  constexpr ByteSet operator|(const ByteSet& other) const {
    ByteSet set;
    for (std::size_t i = 0; i < words_.size(); ++i) set.words_[i] = words_[i] | other.words_[i];
    return set;
  }
  constexpr ByteSet operator~() const {
    ByteSet set;
    for (std::size_t i = 0; i < words_.size(); ++i) set.words_[i] = ~words_[i];
    return set;
  }

 private:
  constexpr void add(unsigned char b) { words_[b / 64] |= std::uint64_t{1} << (b % 64); }

  std::array<std::uint64_t, 4> words_{};
};

// RFC 3986's unreserved characters: letters, digits, "-", ".", "_" and "~".
inline constexpr ByteSet kUnreserved =
    ByteSet::range('A', 'Z') | ByteSet::range('a', 'z') | ByteSet::range('0', '9') | ByteSet("-._~");

// `text` with every byte of `escaped` written as "%XX" (upper-case hexadecimal).
std::string percent_encode(std::string_view text, const ByteSet& escaped);

// "%XX" escapes decoded; nothing when an escape is cut short or not hexadecimal.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace postwren::base::url
