// Removes what the self-updater left in the temporary folder on earlier days.
#pragma once

#include <filesystem>
#include <string_view>

namespace postwren::infra::updater_clean {

// An entry is stale when its name starts with "postwren", contains "updater" and does
// not contain `today` ("%Y%m%d").
bool is_stale(std::string_view name, std::string_view today);

// Scans the direct entries of the temporary folder and removes the stale ones. Never
// fails: problems are logged. A symbolic link is removed itself, never its target, and
// folders are removed without following links inside them.
void clean_updater_files();

// The same for a given folder and date stamp.
void clean_updater_files_in(const std::filesystem::path& folder, std::string_view today);

}  // namespace postwren::infra::updater_clean
