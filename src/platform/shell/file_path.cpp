#include "platform/shell/file_path.hpp"

#include <algorithm>
#include <string_view>

#include "base/ascii.hpp"
#include "platform/shell/url.hpp"

namespace postwren::platform::shell {

namespace {

constexpr std::string_view kFileScheme = "file:";

// A "." or ".." between slashes (or at the end).
bool has_dot_segment(std::string_view path) {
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
  if (!base::ascii::starts_with_ignoring_case(url, kFileScheme)) {
    return std::unexpected("not a file URL: " + std::string(url));
  }
  std::string_view rest = url.substr(kFileScheme.size());
  rest = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !base::ascii::equals_ignoring_case(host, "localhost")) {
      return std::unexpected("the file URL names another host: " + std::string(host));
    }
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::unexpected("the file URL has no absolute path: " + std::string(url));
  auto decoded = percent_decode(rest);
  if (!decoded) return std::unexpected("the file URL holds an invalid percent escape: " + std::string(url));
  return checked(std::move(*decoded));
}

}  // namespace

std::expected<std::filesystem::path, std::string> to_local_path(const FilePath& answer) {
  if (answer.kind == FilePath::Kind::Url) return from_file_url(answer.text);
  return checked(answer.text);
}

}  // namespace postwren::platform::shell
