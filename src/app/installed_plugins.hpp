// The installed plugins as the extension bridge sees them: the enabled ones from the
// registry in AppState, and their adapter scripts' digests.
#pragma once

#include <memory>

#include "bridge/manager/options.hpp"

namespace postwren::app {

std::shared_ptr<bridge::manager::InstalledPlugins> installed_plugins();

}  // namespace postwren::app
