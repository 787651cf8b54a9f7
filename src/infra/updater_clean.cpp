/*
 * Clears out old updater leftovers by matching entry names alone; file times and contents are not
 * consulted. The no-argument form supplies the temporary folder and the local date, and each entry
 * that passes the name test is removed on its own, so one failed removal does not stop the scan.
 */
#include "infra/updater_clean.hpp"

#include <system_error>

#include "base/log.hpp"
#include "base/timestamp.hpp"
#include "base/utf8.hpp"
#include "platform/paths.hpp"

namespace postwren::infra::updater_clean {

namespace {
constexpr std::string_view kLogTarget = "postwren_lib::infra::updater_clean";
constexpr std::string_view kProductWord = "postwren";
}  // namespace

bool is_stale(std::string_view name, std::string_view today) {
  // With today "20250314", "postwren-updater-20250313" is stale and "postwren-updater-20250314" is
  // kept; a name without a date is stale too.
  return name.starts_with(kProductWord) && name.find("updater") != std::string_view::npos &&
         name.find(today) == std::string_view::npos;
}

void clean_updater_files() { clean_updater_files_in(platform::temp_dir(), base::timestamp::local_date_stamp()); }

void clean_updater_files_in(const std::filesystem::path& folder, std::string_view today) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    base::log::warn(kLogTarget, "updater clean: failed to read temp dir {}: {}", folder.string(), ec.message());
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    // The converted name serves only the match; removal uses the original path.
    if (!is_stale(base::utf8::lossy(entry.filename().native()), today)) continue;

    std::error_code remove_error;
    // symlink_status: a link is judged (and removed) as itself.
    auto status = fs::symlink_status(entry, remove_error);
    // A failed status query skips the removal and ends in the same warning as a failed removal.
    if (!remove_error) {
      if (fs::is_directory(status)) {
        fs::remove_all(entry, remove_error);
      } else {
        fs::remove(entry, remove_error);
      }
    }
    if (remove_error) {
      base::log::warn(kLogTarget, "updater clean: failed to remove {}: {}", entry.string(), remove_error.message());
    } else {
      base::log::info(kLogTarget, "updater clean: removed {}", entry.string());
    }
  }
}

}  // namespace postwren::infra::updater_clean
