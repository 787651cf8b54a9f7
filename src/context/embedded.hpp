// What the build generates from the source tree (see embed.cpp): the front end's files
// and the default window icon's pixels.
#pragma once

#include "platform/shell/app_context.hpp"
#include "platform/shell/assets.hpp"

namespace postwren::context {

// Every file under frontend/.
platform::shell::EmbeddedAssets frontend_assets();

// icons/32x32.png, decoded: 32 by 32 pixels of RGBA.
platform::shell::Image default_window_icon();

}  // namespace postwren::context
