// The GitHub sync section of the workspace. Stored under "workspace_sync" with
// snake_case keys; the front end's form uses camelCase keys.
#pragma once

#include <optional>
#include <string>

#include "base/json/form.hpp"

namespace postwren::infra::config {

struct WorkspaceSyncConfig {
  // "github" turns the sync on; any other text leaves it unconfigured.
  std::string provider = "none";
  // Owner and name, or the repository's web address.
  std::optional<std::string> github_repo;
  // Absent means "master" to the GitHub operations. A key missing from a section that
  // is present reads as absent.
  std::optional<std::string> github_branch = "master";
  std::optional<std::string> github_token;
  bool auto_sync = false;

  // A full copy, for the GitHub operations to use after releasing the settings mutex.
  WorkspaceSyncConfig clone() const { return *this; }

  friend bool operator==(const WorkspaceSyncConfig&, const WorkspaceSyncConfig&) = default;
};

// "WorkspaceSyncConfig" / "WorkspaceSyncPreferencesDto".
const base::json::Form<WorkspaceSyncConfig>& workspace_sync_form(base::json::KeyStyle style);

}  // namespace postwren::infra::config
