// The records of publishing as this folder names them: the publishing records (the
// article, each platform's outcome, a login state), which the extension speaks too,
// and the entry of the platform list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "infra/publishing.hpp"

namespace postwren::publish {

using base::json::Value;
using infra::publishing::ArticleInput;
using infra::publishing::AuthResult;
using infra::publishing::SyncResult;
using infra::publishing::to_value;

// One publish target of the platform list: an enabled plugin or a CMS account.
struct PlatformMeta {
  std::string id;
  std::string name;
  std::string icon;
  std::string homepage;
  std::vector<std::string> capabilities;
  // "plugin" or "cms"; the key is left out when absent.
  std::optional<std::string> source;

  friend bool operator==(const PlatformMeta&, const PlatformMeta&) = default;
};

// Keys in field order; `source` is left out when absent.
Value to_value(const PlatformMeta& platform);

}  // namespace postwren::publish
