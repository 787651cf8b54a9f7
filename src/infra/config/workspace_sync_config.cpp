#include "infra/config/workspace_sync_config.hpp"

namespace postwren::infra::config {

namespace {

Form<WorkspaceSyncConfig> make_form(KeyStyle style) {
  using W = WorkspaceSyncConfig;
  auto k = [style](std::string_view key) { return key_in(style, key); };
  Form<W> f(style == KeyStyle::Snake ? "WorkspaceSyncConfig" : "WorkspaceSyncPreferencesDto");
  f.defaulted("provider", &W::provider)
      .optional_defaulted(k("github_repo"), &W::github_repo)
      .optional_defaulted(k("github_branch"), &W::github_branch)
      .optional_defaulted(k("github_token"), &W::github_token)
      .defaulted(k("auto_sync"), &W::auto_sync);
  return f;
}

}  // namespace

const Form<WorkspaceSyncConfig>& workspace_sync_form(KeyStyle style) {
  return styled_form<WorkspaceSyncConfig, make_form>(style);
}

}  // namespace postwren::infra::config
