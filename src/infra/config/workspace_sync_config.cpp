/*
 * Maps the sync section to a JSON object in either key style, the style choosing the key spelling
 * and the form's name together.
 */
#include "infra/config/workspace_sync_config.hpp"

namespace postwren::infra::config {

namespace {

base::json::Form<WorkspaceSyncConfig> make_workspace_sync_form(base::json::KeyStyle style) {
  using W = WorkspaceSyncConfig;
  auto k = [style](std::string_view key) { return base::json::key_in(style, key); };
  base::json::Form<W> f(style == base::json::KeyStyle::Snake ? "WorkspaceSyncConfig" : "WorkspaceSyncPreferencesDto");
  // The optional members go through optional_defaulted and the plain ones through defaulted; a new
  // member must be listed here to be read or written.
  f.defaulted("provider", &W::provider)
      .optional_defaulted(k("github_repo"), &W::github_repo)
      .optional_defaulted(k("github_branch"), &W::github_branch)
      .optional_defaulted(k("github_token"), &W::github_token)
      .defaulted(k("auto_sync"), &W::auto_sync);
  return f;
}

}  // namespace

const base::json::Form<WorkspaceSyncConfig>& workspace_sync_form(base::json::KeyStyle style) {
  return base::json::styled_form<WorkspaceSyncConfig, make_workspace_sync_form>(style);
}

}  // namespace postwren::infra::config
