#include "platform/shell/request_message.hpp"

#include "base/json/value.hpp"

namespace postwren::platform::shell {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// Past the string whose opening quote is at `at`.
std::size_t skip_string(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// Past the value that starts at `at`. In valid JSON brackets pair up once strings are
// skipped, and a number or literal ends where the next token starts; in text that is
// not, this still moves forward, and the id found is checked at the end.
std::size_t skip_value(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return skip_string(text, at);
  if (text[at] == '{' || text[at] == '[') {
    int depth = 0;
    for (std::size_t i = at; i < text.size();) {
      char c = text[i];
      if (c == '"') {
        i = skip_string(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return text.size();
  }
  std::size_t end = at;
  while (end < text.size() && text[end] != ',' && text[end] != '}' && text[end] != ']' && !is_space(text[end])) ++end;
  return end;
}

// Whether the quoted key names "id", escapes decoded.
bool names_id(std::string_view quoted_key) {
  if (quoted_key == "\"id\"") return true;
  if (quoted_key.find('\\') == std::string_view::npos) return false;
  auto key = base::json::parse_value(quoted_key);
  return key && key->is_string() && key->get_ref<const std::string&>() == "id";
}

}  // namespace

std::string oversized_request_error() {
  return "invalid request: a message may have at most " + std::to_string(kMaxRequestMessageBytes) + " bytes";
}

std::optional<std::string_view> written_id(std::string_view request) {
  std::size_t at = skip_space(request, 0);
  if (at >= request.size() || request[at] != '{') return std::nullopt;
  std::optional<std::string_view> found;
  at = skip_space(request, at + 1);
  while (at < request.size() && request[at] == '"') {
    std::size_t key_end = skip_string(request, at);
    std::string_view key = request.substr(at, key_end - at);
    at = skip_space(request, key_end);
    if (at >= request.size() || request[at] != ':') break;
    at = skip_space(request, at + 1);
    std::size_t value_end = skip_value(request, at);
    if (names_id(key)) found = request.substr(at, value_end - at);
    at = skip_space(request, value_end);
    if (at >= request.size() || request[at] != ',') break;
    at = skip_space(request, at + 1);
  }
  if (found && !base::json::parse_value(*found)) return std::nullopt;
  return found;
}

}  // namespace postwren::platform::shell
