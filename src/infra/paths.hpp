// The application-data folder.
#pragma once

#include <filesystem>

#include "base/errors.hpp"

namespace postwren::platform::shell {
class AppHandle;
}

namespace postwren::infra::paths {

// The per-user folder of the program's own files. It is not created here.
AppResult<std::filesystem::path> app_data_dir(const platform::shell::AppHandle& app);

}  // namespace postwren::infra::paths
