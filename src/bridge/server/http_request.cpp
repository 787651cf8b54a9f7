/*
 * Lookups over the parsed request; the views they return point into its strings and last only
 * while those stay unchanged.
 */
#include "bridge/server/http_request.hpp"

namespace postwren::bridge::server {

std::string_view HttpRequest::path() const { return std::string_view(target).substr(0, target.find_first_of("?#")); }

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& h : headers) {
    // The comparison is exact, so "Expect" finds nothing where "expect" would.
    if (h.name == name) return h.value;
  }
  return std::nullopt;
}

std::vector<std::string_view> HttpRequest::header_values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& h : headers) {
    if (h.name == name) values.push_back(h.value);
  }
  return values;
}

}  // namespace postwren::bridge::server
