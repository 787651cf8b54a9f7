// The preview's images: the scheme on which the page loads the images an article names
// in the workspace and on this machine, read-only and of image types only (see
// workspace/images.hpp). Nothing else of the disk is reachable through it.
//
//   postwren-image://localhost/workspace/<path>  <path> in the workspace, resolved as
//                                                workspace::images::workspace_image does
//   postwren-image://localhost/file/<path>       the absolute path <path>
//
// <path> is percent-encoded as one segment of the address ("/" as "%2F"), so that the
// page's URL parser leaves its "../" to be judged here.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "commands/state.hpp"
#include "platform/shell/backend.hpp"

namespace postwren::app::image_scheme {

inline constexpr std::string_view kScheme = "postwren-image";

// The answer to a request for `url`, with `workspace` the workspace folder in the
// settings (none: no workspace image is found): the image, 404 when nothing is there or
// the address names nothing of the scheme, 403 when what is there may not be shown.
platform::shell::SchemeResponse serve(std::string_view url, const std::optional<std::filesystem::path>& workspace);

// Answers the scheme in the webviews of `backend`, with the workspace folder of the
// settings `state` holds when the request comes.
void register_scheme(platform::shell::Backend& backend, std::weak_ptr<commands::AppState> state);

}  // namespace postwren::app::image_scheme
