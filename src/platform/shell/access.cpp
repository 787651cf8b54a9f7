/*
 * Turns capabilities into a table of grants by command key, then answers calls from that table.
 * Permission references are resolved through the manifests, and each command they name receives
 * the grants built from the capability's windows, webviews and remote URLs. For a call, the page's
 * URL is first classed as local or remote; admit then decides whether the table applies at all,
 * and resolve picks the grants that fit the caller. The opener's URL check stands apart and works
 * on a facility's scope values.
 */
#include "platform/shell/access.hpp"

#include <algorithm>
#include <set>

#include "platform/shell/assets.hpp"

namespace postwren::platform::shell {

namespace {

constexpr std::string_view kCorePrefix = "core:";

bool lies_under(const Url& url, const Url& base) {
  // User info in the URL rules it out even when scheme, host, port and path agree.
  return url.scheme == base.scheme && url.host == base.host && url.port == base.port && !url.userinfo &&
         url.path.starts_with(base.path);
}

// The facility name in command keys: a core module is named by its bare module name.
std::string facility_of(const std::string& manifest_key) {
  // "core:window" becomes "window", so its command keys read "plugin:window|show"; a key without
  // the prefix stays as it is.
  return manifest_key.starts_with(kCorePrefix) ? manifest_key.substr(kCorePrefix.size()) : manifest_key;
}

// Resolves permission references into the permissions they name, with the manifest key
// each belongs to.
class PermissionResolver {
 public:
  // Keeps a reference to the manifests, and its results point into them, so the table must outlive
  // both and stay unchanged meanwhile.
  explicit PermissionResolver(const ManifestTable& manifests) : manifests_(manifests) {}

  struct Resolved {
    std::string manifest_key;
    const Permission* permission;
  };

  // `reference` is "{manifest key}:{identifier}", or a bare identifier inside the
  // manifest `within`.
  std::expected<void, std::string> resolve(const std::string& reference, const std::string& within,
                                           std::vector<Resolved>& out) {
    // The last colon is the separator because a manifest key may hold one itself:
    // "core:window:default" splits into "core:window" and "default".
    const auto colon = reference.rfind(':');
    const std::string key = colon == std::string::npos ? within : reference.substr(0, colon);
    const std::string identifier = colon == std::string::npos ? reference : reference.substr(colon + 1);
    const std::string full = key + ":" + identifier;
    auto manifest = manifests_.find(key);
    if (manifest == manifests_.end()) return std::unexpected("unknown permission `" + full + "`");
    if (identifier == "default") {
      if (!manifest->second.default_set) return std::unexpected("unknown permission `" + full + "`");
      // Sets may include each other; each is expanded once.
      if (!expanded_.insert(full).second) return {};
      for (const auto& member : manifest->second.default_set->permissions) {
        // Passing `key` lets a bare member name resolve inside the manifest whose set is being
        // expanded.
        if (auto done = resolve(member, key, out); !done) return done;
      }
      return {};
    }
    auto permission = manifest->second.permissions.find(identifier);
    if (permission == manifest->second.permissions.end()) return std::unexpected("unknown permission `" + full + "`");
    // A permission named both directly and through a set is listed twice; add_grants later skips
    // the repeated commands.
    out.push_back(Resolved{key, &permission->second});
    return {};
  }

 private:
  const ManifestTable& manifests_;
  std::set<std::string> expanded_;
};

std::expected<std::vector<GlobPattern>, std::string> parse_globs(const std::vector<std::string>& texts) {
  std::vector<GlobPattern> out;
  for (const auto& text : texts) {
    auto glob = GlobPattern::parse(text);
    if (!glob) return std::unexpected(glob.error());
    out.push_back(std::move(*glob));
  }
  return out;
}

// The grants one capability gives each of its commands: a local one, and one per
// remote URL pattern.
std::expected<std::vector<CommandGrant>, std::string> grants_of(const Capability& capability) {
  // A capability that is local and lists two remote URLs yields three grants, each with its own
  // copy of the window and webview patterns. One that is neither local nor remote yields none.
  auto windows = parse_globs(capability.windows);
  if (!windows) return std::unexpected(windows.error());
  auto webviews = parse_globs(capability.webviews);
  if (!webviews) return std::unexpected(webviews.error());
  std::vector<CommandGrant> grants;
  if (capability.local) grants.push_back(CommandGrant{std::nullopt, *windows, *webviews});
  for (const auto& text : capability.remote_urls) {
    auto pattern = UrlPattern::parse(text);
    if (!pattern) return std::unexpected(pattern.error());
    grants.push_back(CommandGrant{std::move(*pattern), *windows, *webviews});
  }
  return grants;
}

void add_grants(std::map<std::string, std::vector<CommandGrant>>& to, std::set<std::string>& done,
                const std::string& facility, const std::vector<std::string>& commands,
                const std::vector<CommandGrant>& grants) {
  for (const auto& command : commands) {
    std::string key = std::string(kFacilityPrefix) + facility + "|" + command;
    // `done` holds the keys this capability has already served, so two of its permissions allowing
    // one command add its grants once. Another capability brings an empty set and appends to the
    // same list.
    if (!done.insert(key).second) continue;
    // Creates the entry even when `grants` is empty. In the denied map that alone refuses the
    // command, since AccessChecker::resolve tests only whether the key is there.
    auto& list = to[key];
    list.insert(list.end(), grants.begin(), grants.end());
  }
}

bool matches_any(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const GlobPattern& p) { return p.matches(label); });
}

bool grant_matches(const CommandGrant& grant, std::string_view window, std::string_view webview, const Origin& origin) {
  // The two kinds do not overlap: a grant with a URL pattern never serves a local page, and one
  // without never serves a remote page.
  const bool context_matches = grant.remote ? origin.kind == Origin::Kind::Remote && grant.remote->matches(origin.url)
                                            : origin.kind == Origin::Kind::Local;
  // One matching list is enough. An empty list matches nothing, so a grant with neither windows
  // nor webviews never applies.
  return context_matches && (matches_any(grant.windows, window) || matches_any(grant.webviews, webview));
}

bool scope_entry_matches(const Value& entry, std::string_view url) {
  // An entry that is no object, lacks a text `url` or holds a glob that does not parse counts as
  // no match, not as an error.
  if (!entry.is_object()) return false;
  auto it = entry.find("url");
  if (it == entry.end() || !it->is_string()) return false;
  auto glob = GlobPattern::parse(it->get<std::string>());
  return glob && glob->matches(url);
}

}  // namespace

Origin classify_origin(std::string_view page_url, const LocalOrigins& local) {
  auto url = parse_url(page_url);
  if (url) {
    if (url->scheme == kAssetScheme && url->host == kAssetHost && !url->userinfo) return Origin::local();
    if (local.base_url && lies_under(*url, *local.base_url)) return Origin::local();
    if (std::find(local.schemes.begin(), local.schemes.end(), url->scheme) != local.schemes.end()) {
      return Origin::local();
    }
  }
  return Origin::remote(std::string(page_url));
}

std::expected<CapabilityTable, std::string> resolve_capabilities(const std::vector<Capability>& capabilities,
                                                                 const ManifestTable& manifests) {
  CapabilityTable table;
  for (const auto& capability : capabilities) {
    auto grants = grants_of(capability);
    if (!grants) return std::unexpected(grants.error());
    // A new resolver for each capability, because it remembers the sets it has expanded: with a
    // shared one, a second capability naming the same set would get nothing from it.
    PermissionResolver resolver(manifests);
    std::vector<PermissionResolver::Resolved> permissions;
    for (const auto& reference : capability.permissions) {
      if (auto done = resolver.resolve(reference, {}, permissions); !done) return std::unexpected(done.error());
    }
    std::set<std::string> allowed_done, denied_done;
    for (const auto& [manifest_key, permission] : permissions) {
      const std::string facility = facility_of(manifest_key);
      add_grants(table.allowed, allowed_done, facility, permission->commands_allowed, *grants);
      add_grants(table.denied, denied_done, facility, permission->commands_denied, *grants);
      // Without this test a facility with no scope values would get an empty entry, and
      // global_scope would return that instead of null.
      if (!permission->scope.allow.empty() || !permission->scope.deny.empty()) {
        auto& scope = table.global_scopes[facility];
        scope.allow.insert(scope.allow.end(), permission->scope.allow.begin(), permission->scope.allow.end());
        scope.deny.insert(scope.deny.end(), permission->scope.deny.begin(), permission->scope.deny.end());
      }
    }
  }
  // covers_app_commands is still false here; resolving capabilities does not set it.
  return table;
}

std::optional<std::vector<CommandGrant>> AccessChecker::resolve(std::string_view key, std::string_view window_label,
                                                                std::string_view webview_label,
                                                                const Origin& origin) const {
  // Only the key is looked up, not the windows or origins of the denying grants, so one denial
  // refuses the command for every caller, whatever is allowed.
  if (table_.denied.contains(std::string(key))) return std::nullopt;
  auto allowed = table_.allowed.find(std::string(key));
  if (allowed == table_.allowed.end()) return std::nullopt;
  std::vector<CommandGrant> kept;
  for (const auto& grant : allowed->second) {
    if (grant_matches(grant, window_label, webview_label, origin)) kept.push_back(grant);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::expected<std::vector<CommandGrant>, std::string> AccessChecker::admit(std::string_view command,
                                                                           std::string_view window_label,
                                                                           const Origin& origin) const {
  const bool consulted =
      command.starts_with(kFacilityPrefix) || table_.covers_app_commands || origin.kind == Origin::Kind::Remote;
  // An empty list here means admitted without needing a grant; a refusal is the error value, so
  // callers must test the result and not the list's length.
  if (!consulted) return std::vector<CommandGrant>{};
  if (auto grants = resolve(command, window_label, window_label, origin)) return std::move(*grants);
  return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

// The pointer leads into the checker's own table and is valid only as long as the checker.
const ScopeSet* AccessChecker::global_scope(std::string_view facility) const {
  auto it = table_.global_scopes.find(std::string(facility));
  return it == table_.global_scopes.end() ? nullptr : &it->second;
}

bool opener_allows(const ScopeSet* scope, std::string_view url) {
  // A glob's `*` takes control characters too: "https://*" would pass a URL with a line
  // feed and a second address after it, and the opener hands the whole text on as one
  // argument. No URL worth opening holds such a character, or a space.
  if (!scope || has_space_or_control(url)) return false;
  auto matches = [&](const Value& entry) { return scope_entry_matches(entry, url); };
  // An empty allow list refuses every URL, and a deny match outweighs any number of allow matches.
  return std::any_of(scope->allow.begin(), scope->allow.end(), matches) &&
         std::none_of(scope->deny.begin(), scope->deny.end(), matches);
}

}  // namespace postwren::platform::shell
