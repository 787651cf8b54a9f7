/*
 * Asks the shell for the application-data folder and reports its failure as a path-resolution
 * `AppError`.
 */
#include "infra/paths.hpp"

#include "platform/shell/app.hpp"

namespace postwren::infra::paths {

AppResult<std::filesystem::path> app_data_dir(const platform::shell::AppHandle& app) {
  auto dir = app.path().app_data_dir();
  if (!dir) return std::unexpected(AppError::path_resolution(dir.error()));
  return *dir;
}

}  // namespace postwren::infra::paths
