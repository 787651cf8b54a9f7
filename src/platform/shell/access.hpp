// The access checker: which facility commands a page may call.
//
// Every call a page makes is admitted here before it reaches a facility or the command
// handler. Calls named "plugin:{facility}|{command}" need a grant in the capability
// table for the calling window's label and the page's origin; the application's own
// commands pass from the program's own (local) pages and need a grant from any other.
// A refused call fails with "Command {name} not allowed by ACL".
//
// Thread rules: the checker is built once, before the shell, and never changes; every
// method is const and may be called from any thread without locking.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/patterns.hpp"
#include "platform/shell/permissions.hpp"
#include "platform/shell/types.hpp"
#include "platform/shell/url.hpp"

namespace postwren::platform::shell {

// What the names of facility calls begin with: "plugin:{facility}|{command}".
inline constexpr std::string_view kFacilityPrefix = "plugin:";

// Where the calling page comes from: one of the program's own pages (local), or any
// other page, known by its full URL (remote).
struct Origin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Remote;
  std::string url;

  static Origin local() { return Origin{Kind::Local, {}}; }
  static Origin remote(std::string url) { return Origin{Kind::Remote, std::move(url)}; }
};

// What makes a page one of the program's own, besides the asset scheme (assets.hpp).
struct LocalOrigins {
  // The application's base URL when it is not the asset scheme: the development
  // server in a development build.
  std::optional<Url> base_url;
  // URL schemes that facilities serve pages of.
  std::vector<std::string> schemes;
};

// Local when `page_url` has the asset scheme and host, lies under the base URL (same
// scheme, host and port, path below the base path), or uses one of the schemes;
// remote, with the full URL, otherwise (a text that is no URL included).
Origin classify_origin(std::string_view page_url, const LocalOrigins& local);

// Permission to call one command: from a local page, or from a remote page whose URL
// matches `remote`; and from a window whose label matches one of `windows`, or a
// webview whose label matches one of `webviews`.
struct CommandGrant {
  std::optional<UrlPattern> remote;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
};

// The outcome of the capabilities: grants by command key ("plugin:window|show"), in
// byte order of the keys, and the scope values each facility works with.
struct CapabilityTable {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::string, ScopeSet> global_scopes;
  // Whether the application's own commands need a grant from local pages too.
  bool covers_app_commands = false;
};

// Resolves capabilities against the manifests: each granted permission (permission
// sets expanded, a facility's "default" set included) gives every command it allows or
// denies the capability's grants (once per capability), and its scope values join its
// facility's global scope. Fails on a reference to an unknown manifest or permission
// and on a window label or URL pattern that does not parse.
std::expected<CapabilityTable, std::string> resolve_capabilities(const std::vector<Capability>& capabilities,
                                                                 const ManifestTable& manifests);

class AccessChecker {
 public:
  // A checker without grants: every facility command is refused.
  AccessChecker() = default;
  AccessChecker(ManifestTable manifests, CapabilityTable table)
      : manifests_(std::move(manifests)), table_(std::move(table)) {}

  // The grants of `key` that match the caller, or nothing when the call is not
  // allowed (the key has denied grants, is unknown, or no grant matches).
  std::optional<std::vector<CommandGrant>> resolve(std::string_view key, std::string_view window_label,
                                                   std::string_view webview_label, const Origin& origin) const;

  // Admits one call of `command` from the page of the window `window_label` (its one
  // webview carries the same label). Gives the matching grants (none for an
  // application command from a local page), or the refusal text.
  std::expected<std::vector<CommandGrant>, std::string> admit(std::string_view command, std::string_view window_label,
                                                              const Origin& origin) const;

  // The scope values of one facility ("opener"); nothing when it has none.
  const ScopeSet* global_scope(std::string_view facility) const;

  const ManifestTable& manifests() const { return manifests_; }
  const CapabilityTable& table() const { return table_; }

 private:
  ManifestTable manifests_;
  CapabilityTable table_;
};

// The opener's decision on a URL a page asks it to open: allowed when the URL holds no
// space or control character and matches the `url` glob of an allow entry of `scope`
// and of no deny entry.
bool opener_allows(const ScopeSet* scope, std::string_view url);

}  // namespace postwren::platform::shell
