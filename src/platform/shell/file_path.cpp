#include "platform/shell/file_path.hpp"

#include <algorithm>
#include <string_view>

#include "platform/shell/url.hpp"

namespace postwren::platform::shell {

namespace {

constexpr std::string_view kFileScheme = "file:";

std::expected<std::filesystem::path, std::string> checked(std::string path) {
  if (path.empty()) return std::unexpected(std::string("the path is empty"));
  if (path.find('\0') != std::string::npos) return std::unexpected(std::string("the path holds a NUL character"));
  return std::filesystem::path(std::move(path));
}

std::expected<std::filesystem::path, std::string> from_file_url(std::string_view url) {
  if (ascii_lower(url.substr(0, kFileScheme.size())) != kFileScheme) {
    return std::unexpected("not a file URL: " + std::string(url));
  }
  std::string_view rest = url.substr(kFileScheme.size());
  rest = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && ascii_lower(host) != "localhost") {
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
