/*
 * Turns a dialog's answer into an absolute local path or a short error text. A plain path goes
 * straight to `checked`; a URL first has its scheme, host and leading slash tested and its escapes
 * decoded, and then ends in the same `checked`. Decoding comes first so that an escaped dot, slash
 * or NUL is judged as the character it stands for.
 */
#include "platform/shell/file_path.hpp"

#include <algorithm>
#include <string_view>

#include "base/ascii.hpp"
#include "base/url.hpp"

namespace postwren::platform::shell {

namespace {

// A "." or ".." between slashes (or at the end).
bool has_dot_segment(std::string_view path) {
  // `<=` keeps a last, empty segment in the walk, and min() turns "no further slash" into the end
  // of the text, after which start is size + 1 and the loop stops. "/a/.." yields "", "a" and
  // "..", so it is refused; "/a/..b" passes.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

std::expected<std::filesystem::path, std::string> checked(std::string path) {
  if (path.empty()) return std::unexpected(std::string("the path is empty"));
  if (path.find('\0') != std::string::npos) return std::unexpected(std::string("the path holds a NUL character"));
  if (!path.starts_with('/')) return std::unexpected("the path is not absolute: " + path);
  if (has_dot_segment(path)) return std::unexpected("the path has a . or .. segment: " + path);
  return std::filesystem::path(std::move(path));
}

std::expected<std::filesystem::path, std::string> from_file_url(std::string_view url) {
  const auto parts = base::url::split_url(url);
  if (!parts || !base::ascii::equals_ignoring_case(parts->scheme, "file")) {
    return std::unexpected("not a file URL: " + std::string(url));
  }
  // The whole authority is the host: a file URL has no user or port.
  const std::string_view host = parts->authority.value_or("");
  if (!host.empty() && !base::ascii::equals_ignoring_case(host, "localhost")) {
    return std::unexpected("the file URL names another host: " + std::string(host));
  }
  if (!parts->path.starts_with('/')) return std::unexpected("the file URL has no absolute path: " + std::string(url));
  auto decoded = base::url::percent_decode(parts->path);
  if (!decoded) return std::unexpected("the file URL holds an invalid percent escape: " + std::string(url));
  return checked(std::move(*decoded));
}

}  // namespace

std::expected<std::filesystem::path, std::string> to_local_path(const FilePath& answer) {
  if (answer.kind == FilePath::Kind::Url) return from_file_url(answer.text);
  return checked(answer.text);
}

}  // namespace postwren::platform::shell
