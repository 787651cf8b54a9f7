// The permission records the access checker is made from. Each facility has a
// manifest: the permissions that allow or deny its commands, and the set it grants by
// default. A capability names the windows and pages that hold a list of permissions.
// Both are built from constants of the program; resolve_capabilities (access.hpp)
// turns them into the capability table.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/types.hpp"

namespace postwren::platform::shell {

// Scope values a facility works with, such as the URLs the opener may open.
struct ScopeSet {
  std::vector<Value> allow;
  std::vector<Value> deny;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  ScopeSet scope;
};

// A named list of permission references: "allow-log" names a permission of the same
// manifest, "core:window:default" an entry of another ("{manifest key}:{identifier}").
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

struct Manifest {
  // Referenced as "{manifest key}:default".
  std::optional<PermissionSet> default_set;
  // By identifier.
  std::map<std::string, Permission> permissions;
};

// By manifest key: "core", "core:{module}" for the shell's own modules, or a
// facility's name. The commands of "core:{module}" are called as
// "plugin:{module}|{command}", those of any other key as "plugin:{key}|{command}".
using ManifestTable = std::map<std::string, Manifest>;

struct Capability {
  // Glob patterns of the windows and webviews that hold the permissions.
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  // Whether the program's own pages hold them, and which remote pages do (URL
  // patterns).
  bool local = true;
  std::vector<std::string> remote_urls;
  // Permission references, each "{manifest key}:{identifier}".
  std::vector<std::string> permissions;
};

}  // namespace postwren::platform::shell
