/*
 * Maps an image address to a response: its prefix picks the lookup by absolute path or the one
 * inside the workspace, and the result of that lookup becomes status, type and body. The
 * registered handler first copies the workspace folder out of the shared settings, then resolves
 * the address with that copy.
 */
#include "app/image_scheme.hpp"

#include <string>

#include "base/url.hpp"
#include "workspace/images.hpp"

namespace postwren::app::image_scheme {

namespace shell = platform::shell;
namespace images = workspace::images;

namespace {

shell::SchemeResponse not_found(std::string reason) { return {404, "text/plain", std::move(reason)}; }

shell::SchemeResponse answer(images::ImageResult image) {
  if (image) return {200, std::move(image->mime_type), std::move(image->bytes)};
  return {image.error().kind == images::NoImage::Kind::Missing ? 404 : 403, "text/plain",
          std::move(image.error().reason)};
}

// The decoded path after `place` ("workspace/") in the address, when it is one segment.
std::optional<std::string> path_in(std::string_view address, std::string_view place) {
  if (!address.starts_with(place)) return std::nullopt;
  const std::string_view encoded = address.substr(place.size());
  // Tested before decoding, so only literal separators count: "a%2Fb.png" passes and becomes
  // "a/b.png", while "a/b.png" yields nothing.
  if (encoded.empty() || encoded.find_first_of("/?#") != std::string_view::npos) return std::nullopt;
  auto path = base::url::percent_decode(encoded);
  // A decoded "%00" would cut the name short wherever it is handled as a C string.
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

shell::SchemeResponse serve(std::string_view url, const std::optional<std::filesystem::path>& workspace) {
  const std::string origin = std::string(kScheme) + "://localhost/";
  if (!url.starts_with(origin)) return not_found("not an image address");
  const std::string_view address = url.substr(origin.size());
  if (auto path = path_in(address, "file/")) return answer(images::absolute_image(*path));
  // A malformed "file/" address also lands here, lacks this prefix too, and ends as 404.
  auto path = path_in(address, "workspace/");
  if (!path) return not_found("not an image address");
  if (!workspace) return not_found("no workspace");
  auto resolver = workspace::paths::Resolver::open(*workspace);
  if (!resolver) return not_found(resolver.error().message());
  return answer(images::workspace_image(*resolver, *path));
}

void register_scheme(shell::Backend& backend, std::weak_ptr<commands::AppState> state) {
  backend.register_uri_scheme(std::string(kScheme), [state = std::move(state)](const std::string& url) {
    std::optional<std::filesystem::path> workspace;
    // Once the state is gone the folder stays unset: workspace addresses get 404, absolute ones
    // are still served.
    if (auto held = state.lock()) {
      auto config = held->config.lock();
      if (!config) return shell::SchemeResponse{500, "text/plain", config.error().message()};
      workspace = (*config)->workspace_dir;
    }
    // The settings lock ended with the block above, so loading an image does not hold it.
    return serve(url, workspace);
  });
}

}  // namespace postwren::app::image_scheme
