#include "bridge/server/http_framing.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/ascii.hpp"

namespace postwren::bridge::server::http_framing {

namespace ascii = base::ascii;

namespace {

// The trimmed values of every header line named `name`, in order.
std::vector<std::string_view> header_values(std::string_view head, std::string_view name) {
  std::vector<std::string_view> values;
  std::size_t line_start = head.find('\n');
  while (line_start != std::string_view::npos) {
    std::string_view rest = head.substr(line_start + 1);
    std::size_t line_end = rest.find('\n');
    std::string_view line = rest.substr(0, line_end);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view key = line.substr(0, colon);
      while (!key.empty() && ascii::is_blank(key.back())) key.remove_suffix(1);
      if (ascii::equals_ignoring_case(key, name)) values.push_back(ascii::trim_line(line.substr(colon + 1)));
    }
    if (line_end == std::string_view::npos) break;
    line_start += 1 + line_end;
  }
  return values;
}

HttpResponse length_required() {
  return plain_text("411 Length Required", "length required: send the body with a Content-Length header");
}

std::optional<std::size_t> decimal(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), ascii::is_digit)) {
    return std::nullopt;
  }
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

HttpResponse plain_text(std::string status, std::string body) {
  return {std::move(status), "text/plain; charset=utf-8", std::move(body)};
}

std::optional<std::size_t> head_length(std::string_view bytes) {
  std::size_t crlf = bytes.find("\r\n\r\n");
  std::size_t lf = bytes.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
  if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) return crlf + 4;
  return lf + 2;
}

std::optional<std::string_view> header_value(std::string_view head, std::string_view name) {
  auto values = header_values(head, name);
  if (values.empty()) return std::nullopt;
  return values.front();
}

std::expected<Body, HttpResponse> body_of(std::string_view head, std::size_t max_length) {
  if (!header_values(head, "transfer-encoding").empty()) {
    return std::unexpected(length_required());
  }
  auto lengths = header_values(head, "content-length");
  Body body;
  if (lengths.empty()) {
    if (head.starts_with("POST ")) return std::unexpected(length_required());
    return body;
  }
  auto length = decimal(lengths.front());
  bool agree = std::all_of(lengths.begin(), lengths.end(), [&](std::string_view v) { return decimal(v) == length; });
  if (!length || !agree) return std::unexpected(plain_text("400 Bad Request", "invalid Content-Length"));
  if (*length > max_length) {
    return std::unexpected(
        plain_text("413 Payload Too Large", "payload too large: at most " + std::to_string(max_length) + " bytes"));
  }
  body.length = *length;
  auto expect = header_value(head, "expect");
  body.expect_continue = expect && ascii::equals_ignoring_case(*expect, "100-continue");
  return body;
}

}  // namespace postwren::bridge::server::http_framing
