// One plain HTTP request on the bridge's port, as the connection read it: its head
// parsed once (http_framing.hpp says by which rules) and exactly the body it announced.
// The routes get this record; none of them reads the request's bytes again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace postwren::bridge::server {

struct HttpHeader {
  std::string name;  // in lower case
  std::string value;
};

struct HttpRequest {
  // How the head ended. Routes that serve tools written to HTTP take only the first.
  enum class HeadEnd {
    CrLf,           // at "\r\n\r\n"
    BareLineFeeds,  // at "\n\n", from a tool that ends its lines with bare line feeds
    ClientEnded,    // never: the client ended its side first, and the head is what it sent
  };

  std::string method;               // the request line's first word, as sent
  std::string target;               // its second word, as sent; empty when it has none
  std::vector<HttpHeader> headers;  // in the order sent
  std::string body;
  HeadEnd head_end = HeadEnd::CrLf;

  // The target without its query or fragment: cut before the first "?" or "#".
  std::string_view path() const;
  // The value of the first header named `name` (in lower case).
  std::optional<std::string_view> header(std::string_view name) const;
  // The values of every header named `name` (in lower case), in order.
  std::vector<std::string_view> header_values(std::string_view name) const;
};

}  // namespace postwren::bridge::server
