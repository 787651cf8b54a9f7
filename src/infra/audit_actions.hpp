// Every action the audit log records, with the type of resource it acts on: the one
// list of them. Their texts are what the log stores and the page's audit view shows.
#pragma once

#include <string_view>

namespace postwren::infra::audit {

struct Action {
  std::string_view name;
  std::string_view resource_type;
};

namespace actions {

// The workspace: chosen, a folder made in it.
inline constexpr Action kSelectWorkspace{"select", "workspace"};
inline constexpr Action kMakeFolder{"workspace.mkdir", "workspace"};
// Articles: deleted, renamed or moved, published to platforms.
inline constexpr Action kDeleteArticle{"article.delete", "article"};
inline constexpr Action kRenameArticle{"article.rename", "article"};
inline constexpr Action kPublishArticle{"sync", "article"};
// A file exported.
inline constexpr Action kExportFile{"export", "file"};
// Blog accounts.
inline constexpr Action kCreateAccount{"create", "cms_account"};
inline constexpr Action kUpdateAccount{"update", "cms_account"};
inline constexpr Action kDeleteAccount{"delete", "cms_account"};
// The settings: changed, reset to their defaults, imported from a file.
inline constexpr Action kUpdateSettings{"update", "settings"};
inline constexpr Action kResetSettings{"reset", "settings"};
inline constexpr Action kImportSettings{"import", "settings"};

}  // namespace actions

}  // namespace postwren::infra::audit
